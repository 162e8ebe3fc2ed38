#include "app/hand_off.h"
#include "app/hand_off_platform.h"

namespace chatbloomed::app {

const char* opener_program() {
  return "open";
}

namespace platform {

// Every descriptor the file actions do not name is closed in the child.
short extra_spawn_flags() {
  return POSIX_SPAWN_CLOEXEC_DEFAULT;
}

bool keep_only_standard_streams(posix_spawn_file_actions_t* actions) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (posix_spawn_file_actions_addinherit_np(actions, fd) != 0) return false;
  }
  return true;
}

}  // namespace platform

}  // namespace chatbloomed::app
