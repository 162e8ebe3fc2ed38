#include "app/hand_off.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <thread>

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
    posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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

}  // namespace

const char* opener_program() { return CHATBLOOMED_OPENER; }

void open_system_settings() { start_detached(opener_program(), std::string(kFullDiskAccessAddress)); }

void open_imessage(std::string_view handle) {
  start_detached(opener_program(), "sms:" + std::string(handle));
}

std::optional<pid_t> start_detached(const char* program, const std::string& argument) {
  // An argument list cannot carry a NUL byte; cutting the address there would
  // hand over a different address than the one asked for.
  if (argument.find('\0') != std::string::npos) return std::nullopt;
  SpawnAttributes attributes;
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, attributes.get(), argv, environ) != 0) return std::nullopt;
  reap_in_background(pid);
  return pid;
}

}  // namespace chatbloomed::app
