// The two hand-offs, through the same route the page's calls take, with a
// fake system opener on PATH that records the arguments it was started with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/hand_off.h"
#include "support/fixture_store.h"

namespace chatbloomed::app {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A folder put first on PATH holding a fake opener; each start leaves one
// file with its arguments, NUL-separated.
class FakeOpener {
 public:
  explicit FakeOpener(bool install = true) : m_old_path(std::getenv("PATH") ? std::getenv("PATH") : "") {
    fs::create_directories(m_home.path() / "bin");
    fs::create_directories(record_dir());
    if (install) {
      fs::path opener = m_home.path() / "bin" / opener_program();
      std::ofstream(opener) << "#!/bin/sh\n"
                            << "f=$(mktemp '" << record_dir().string() << "/call.XXXXXX') || exit 1\n"
                            << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f\"\n"
                            << "mv \"$f\" \"$f.done\"\n";
      fs::permissions(opener, fs::perms::owner_all);
    }
    // Without the real PATH behind it, a missing fake means no opener at all.
    std::string path = (m_home.path() / "bin").string();
    if (install) path += ":" + m_old_path;
    setenv("PATH", path.c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", m_old_path.c_str(), 1); }

  fs::path record_dir() const { return m_home.path() / "calls"; }

  // The argument lists of `count` finished starts (waits for them to land).
  std::vector<Args> wait_for_calls(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<Args> calls;
    do {
      calls = read_calls();
      if (calls.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return calls;
  }

  std::vector<Args> read_calls() const {
    std::vector<Args> calls;
    for (const auto& entry : fs::directory_iterator(record_dir())) {
      if (entry.path().extension() != ".done") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      Args args;
      for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        args.push_back(bytes.substr(start, end - start));
      }
      calls.push_back(args);
    }
    return calls;
  }

 private:
  fixture::TempHome m_home;
  std::string m_old_path;
};

Reply call(const std::string& message) {
  return route_message(message).run();
}

std::string open_imessage_call(const std::string& handle) {
  return nlohmann::json{{"cmd", "open_imessage"}, {"args", {{"phoneOrEmail", handle}}}}.dump();
}

TEST(HandOff, ConversationAddressIsOneUntouchedArgument) {
  struct Case {
    std::string handle;
    std::string address;
  };
  const Case cases[] = {
      {"+15551234567", "sms:+15551234567"},
      {"jane.doe@example.com", "sms:jane.doe@example.com"},
      {"", "sms:"},
      {"  Jane Doe & Co; $(touch pwned) `id` 'q' \"x\" * ?a=1&b=2  ",
       "sms:  Jane Doe & Co; $(touch pwned) `id` 'q' \"x\" * ?a=1&b=2  "},
      {"Zoë 👍\nline", "sms:Zoë 👍\nline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    FakeOpener opener;
    Reply reply = call(open_imessage_call(c.handle));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "null");
    auto calls = opener.wait_for_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Args{c.address});
  }
}

TEST(HandOff, SettingsTwiceStartsTheOpenerTwice) {
  FakeOpener opener;
  for (int i = 0; i < 2; ++i) {
    Reply reply = call(R"({"cmd":"open_system_settings","args":{"phoneOrEmail":5}})");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "null");
  }
  auto calls = opener.wait_for_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  // Written out, not taken from the product: a wrong pane in the constant
  // would otherwise pass.
  for (const auto& args : calls) {
    EXPECT_EQ(args, Args{"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"});
  }
}

TEST(HandOff, AHandOffThatCannotStartSaysWhy) {
  // The page falls back to the clipboard on a rejection, so a start that
  // never happened must not resolve as if it had.
  const std::string prefix = std::string("could not start ") + opener_program() + ": ";
  struct Case {
    const char* name;
    bool installed;
    std::string message;
    std::string error;
  };
  const Case cases[] = {
      {"no opener, settings", false, R"({"cmd":"open_system_settings"})", prefix + std::strerror(ENOENT)},
      {"no opener, conversation", false, open_imessage_call("a"), prefix + std::strerror(ENOENT)},
      // An argument list ends at a NUL; the address after it would be lost.
      {"a NUL byte", true, R"({"cmd":"open_imessage","args":{"phoneOrEmail":"+1555\u0000; other"}})",
       prefix + "the address holds a NUL byte"},
      // One argument may hold 128 KiB at most.
      {"an address over the limit", true, open_imessage_call(std::string(200 * 1024, '5')),
       prefix + std::strerror(E2BIG)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOpener opener(c.installed);
    Reply reply = call(c.message);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, c.error);
    if (!c.installed) continue;
    // A start that follows must be the only one recorded.
    EXPECT_TRUE(call(open_imessage_call("+1")).ok);
    opener.wait_for_calls(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(opener.read_calls(), (std::vector<Args>{{"sms:+1"}}));
  }
}

TEST(HandOff, TheOpenerGetsTheStandardStreamsAndNoOtherDescriptor) {
  fixture::TempHome home;
  // A real child lists the descriptors it was started with.
  fs::path lister = home.path() / "list-fds";
  std::ofstream(lister) << "#!/bin/sh\nls /dev/fd > \"$1.part\" && mv \"$1.part\" \"$1\"\n";
  fs::permissions(lister, fs::perms::owner_all);
  // Ours, without close-on-exec, as the toolkit's own often are: a file and
  // both ends of a pipe, moved up where the child's own can't be.
  int file = open((home.path() / "marker").c_str(), O_CREAT | O_RDWR, 0600);
  int pipe_ends[2];
  ASSERT_GE(file, 0);
  ASSERT_EQ(pipe(pipe_ends), 0);
  std::vector<int> ours;
  for (int fd : {file, pipe_ends[0], pipe_ends[1]}) {
    ours.push_back(fcntl(fd, F_DUPFD, 60));
    ASSERT_EQ(fcntl(ours.back(), F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
  }

  fs::path listing = home.path() / "fds";
  auto started = start_detached(lister.c_str(), listing.string());
  for (int fd : ours) close(fd);
  ASSERT_TRUE(started) << started.error();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(listing) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(listing);
  std::vector<int> fds;
  for (int fd; in >> fd;) fds.push_back(fd);
  // 0, 1 and 2, and below 60 whatever ls opens itself (the folder it lists).
  ASSERT_GE(fds.size(), 3u);
  EXPECT_EQ(std::vector<int>(fds.begin(), fds.begin() + 3), (std::vector<int>{0, 1, 2}));
  for (int fd : fds) EXPECT_LT(fd, 60) << "descriptor " << fd << " reached the opener";
}

TEST(HandOff, FinishedOpenerIsReapedWithoutWaiting) {
  FakeOpener opener;
  auto started = start_detached(opener_program(), "sms:reap");
  ASSERT_TRUE(started);
  pid_t pid = started.value();
  ASSERT_EQ(opener.wait_for_calls(1).size(), 1u);
  // A zombie still answers kill(pid, 0); a reaped child doesn't.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(kill(pid, 0), 0) << "opener " << pid << " was left unreaped";
}

}  // namespace
}  // namespace chatbloomed::app
