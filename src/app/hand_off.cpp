#include "app/hand_off.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "app/hand_off_platform.h"

extern char** environ;

namespace chatbloomed::app {

namespace {

void reap_in_background(pid_t pid) {
  // Waiting for this one pid only never takes another part of the process's
  // child away from it, unlike a catch-all SIGCHLD handler would.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until we exit; the hand-off
    // itself already happened, so there is nothing better to do.
  }
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    m_ok = posix_spawnattr_init(&m_attr) == 0;
    if (!m_ok) return;
    // The toolkit's threads may block or catch signals; the opener should
    // start with a clean slate.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&m_attr, &none);
    posix_spawnattr_setsigdefault(&m_attr, &all);
    posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | platform::extra_spawn_flags());
  }
  ~SpawnAttributes() {
    if (m_ok) posix_spawnattr_destroy(&m_attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return m_ok ? &m_attr : nullptr; }

 private:
  posix_spawnattr_t m_attr{};
  bool m_ok = false;
};

// The child gets the standard streams and nothing else: the toolkit and
// WebKit hold descriptors without close-on-exec (random sources, pipes,
// sockets) that the opener, and whatever it starts, has no business with.
class OnlyStandardStreams {
 public:
  OnlyStandardStreams() {
    m_initialised = posix_spawn_file_actions_init(&m_actions) == 0;
    m_ok = m_initialised && platform::keep_only_standard_streams(&m_actions);
  }
  ~OnlyStandardStreams() {
    if (m_initialised) posix_spawn_file_actions_destroy(&m_actions);
  }
  OnlyStandardStreams(const OnlyStandardStreams&) = delete;
  OnlyStandardStreams& operator=(const OnlyStandardStreams&) = delete;

  bool ok() const { return m_ok; }
  const posix_spawn_file_actions_t* get() const { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions{};
  bool m_initialised = false;
  bool m_ok = false;
};

}  // namespace

base::Result<pid_t> open_system_settings() {
  return start_detached(opener_program(), std::string(kFullDiskAccessAddress));
}

base::Result<pid_t> open_imessage(std::string_view handle) {
  return start_detached(opener_program(), "sms:" + std::string(handle));
}

base::Result<pid_t> start_detached(const char* program, const std::string& argument) {
  std::string failed = std::string("could not start ") + program + ": ";
  // An argument list cannot carry a NUL byte; cutting the address there would
  // hand over a different address than the one asked for.
  if (argument.find('\0') != std::string::npos) {
    return base::failure(failed + "the address holds a NUL byte");
  }
  SpawnAttributes attributes;
  OnlyStandardStreams streams;
  // Better not to start at all than to hand our descriptors on.
  if (!streams.ok()) return base::failure(failed + "no clean descriptor table");
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  // glibc and macOS both report a failed exec (no such program, an argument
  // over the limit) here rather than in the child.
  if (int error = posix_spawnp(&pid, program, streams.get(), attributes.get(), argv, environ); error != 0) {
    return base::failure(failed + std::strerror(error));
  }
  reap_in_background(pid);
  return pid;
}

}  // namespace chatbloomed::app
