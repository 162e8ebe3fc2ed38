#include <dirent.h>

#include <cstdlib>
#include <vector>

#include "app/hand_off.h"
#include "app/hand_off_platform.h"

namespace chatbloomed::app {

// "open" is an unrelated program here.
const char* opener_program() {
  return "xdg-open";
}

namespace platform {

short extra_spawn_flags() {
  return 0;
}

bool keep_only_standard_streams(posix_spawn_file_actions_t* actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  return posix_spawn_file_actions_addclosefrom_np(actions, 3) == 0;
#else
  // No closefrom here: close what is open now, by name.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return true;
  std::vector<int> open;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != dirfd(dir)) open.push_back(fd);
  }
  closedir(dir);
  for (int fd : open) {
    if (posix_spawn_file_actions_addclose(actions, fd) != 0) return false;
  }
  return true;
#endif
}

}  // namespace platform

}  // namespace chatbloomed::app
