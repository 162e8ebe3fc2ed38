// The stores as the apps that own them leave them: the Messages store in
// rollback mode, in WAL mode with its newest messages only in chat.db-wal
// while another process has it open or after that process died, and locked
// by another process for longer than the busy timeout or only briefly.
// A full analysis and an access check, called the way the page calls them,
// must read what is there, write nothing, and answer in bounded time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "app/commands.h"
#include "base/sqlite_db.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

namespace fs = std::filesystem;
using fixture::apple_seconds_utc;
using fixture::ContactsStore;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;
using nlohmann::json;

constexpr const char* kCheck = R"({"cmd":"check_permissions"})";
constexpr const char* kAnalyze = R"({"cmd":"analyze_messages","args":{"year":2025}})";

app::Reply call(const char* message) {
  return app::route_message(message).run();
}

// Runs `setup` in a forked child, which then holds whatever it opened until
// release() (or the end of the scope) and exits without closing anything,
// as a process that is killed would. Connections opened by `setup` are kept
// on purpose.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<void()>& setup) {
    std::array<int, 2> ready{}, hold{};
    if (pipe(ready.data()) != 0 || pipe(hold.data()) != 0) throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      close(hold[1]);
      std::string status = "R";
      try {
        setup();
      } catch (const std::exception& e) {
        status = std::string("E") + e.what();
      }
      if (write(ready[1], status.data(), status.size()) < 0) _exit(2);
      close(ready[1]);
      char byte;
      while (read(hold[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    m_hold = hold[1];
    std::array<char, 512> buffer{};
    for (ssize_t n; (n = read(ready[0], buffer.data(), buffer.size())) > 0;) m_status.append(buffer.data(), n);
    close(ready[0]);
  }
  ~OtherProcess() { release(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // "R" once the child holds the store, else "E" and what went wrong.
  const std::string& status() const { return m_status; }

  void release() {
    if (m_pid <= 0) return;
    close(m_hold);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_hold = -1;
  std::string m_status;
};

// Every file and folder under a root: its bytes and modification time.
struct Entry {
  bool folder = false;
  std::string bytes;
  std::int64_t modified_ns = 0;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const fs::path& root) {
  Snapshot out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    EXPECT_EQ(lstat(item.path().c_str(), &st), 0) << item.path();
    Entry entry;
    entry.folder = S_ISDIR(st.st_mode);
    entry.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(item.path(), std::ios::binary);
      entry.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    out[fs::relative(item.path(), root).string()] = std::move(entry);
  }
  return out;
}

std::string fingerprint(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// Prints the listing before and after, and checks that nothing changed:
// the same entries, the same bytes, the same modification times. `shared`
// names files whose bytes may change: SQLite's WAL index (-shm), where each
// reader marks the WAL frames it is reading so the writer won't reuse them.
void expect_unchanged(const Snapshot& before, const Snapshot& after, const std::string& label,
                      const std::set<std::string>& shared = {}) {
  std::ostringstream listing;
  listing << "[" << label << "]\n";
  for (const auto& [name, entry] : before) {
    if (entry.folder) continue;
    auto it = after.find(name);
    listing << "  " << name << "  " << entry.bytes.size() << " bytes  " << fingerprint(entry.bytes) << " -> "
            << (it == after.end() ? "GONE" : fingerprint(it->second.bytes)) << "\n";
  }
  for (const auto& [name, entry] : after) {
    if (!before.count(name)) listing << "  NEW " << name << "\n";
  }
  std::printf("%s", listing.str().c_str());

  std::vector<std::string> names_before, names_after;
  for (const auto& [name, entry] : before) names_before.push_back(name);
  for (const auto& [name, entry] : after) names_after.push_back(name);
  EXPECT_EQ(names_after, names_before) << "files appeared or vanished\n" << listing.str();
  for (const auto& [name, entry] : before) {
    auto it = after.find(name);
    if (it == after.end() || entry.folder) continue;
    bool is_shared = shared.count(fs::path(name).filename().string()) > 0;
    if (is_shared) {
      EXPECT_EQ(it->second.bytes.size(), entry.bytes.size()) << name;
      continue;
    }
    EXPECT_TRUE(it->second.bytes == entry.bytes) << name << " changed";
    EXPECT_EQ(it->second.modified_ns, entry.modified_ns) << name << " was touched";
  }
}

std::int64_t at(int month, int day, int hour = 12) {
  return to_nanos(apple_seconds_utc(2025, month, day, hour));
}

// A year of conversation with two people, one of them known to Contacts.
void fill_history(MessagesStore& store) {
  std::int64_t alex = store.add_handle("+15550100110");
  std::int64_t sam = store.add_handle("sam@example.org");
  for (int month = 1; month <= 10; ++month) {
    store.sent(alex, at(month, 3), "beach day?");
    store.received(sam, at(month, 5), "maybe next week");
  }
}

void add_card(ContactsStore& contacts, const char* given, const char* number) {
  contacts.add_phone(contacts.add_card(std::string(given), nullptr), std::string(number));
}

struct Answers {
  std::string check;
  json record;
};

Answers check_and_analyze() {
  app::Reply check = call(kCheck);
  app::Reply analysis = call(kAnalyze);
  EXPECT_TRUE(check.ok && analysis.ok) << check.text << "\n" << analysis.text;
  return {check.text, analysis.ok ? json::parse(analysis.text) : json()};
}

std::string name_of(const json& record, const std::string& identifier) {
  for (const auto& c : record["topContacts"]) {
    if (c["identifier"] == identifier) return c["displayName"];
  }
  return "(absent)";
}

TEST(NothingIsWritten, RollbackModeStores) {
  ScopedTimeZone tz("UTC");
  TempHome home;
  {
    MessagesStore store(home);
    fill_history(store);
    ContactsStore top(home.contacts_store());
    add_card(top, "Alex", "(555) 010-0110");
    ContactsStore source(home.contacts_store("ACCOUNT-1"));
    source.add_email(source.add_card(std::string("Sam"), nullptr), std::string("sam@example.org"));
  }
  const Snapshot before = snapshot(home.path());
  Answers answers = check_and_analyze();
  expect_unchanged(before, snapshot(home.path()), "rollback mode");

  EXPECT_EQ(answers.check, R"({"hasAccess":true,"reason":"ok"})");
  EXPECT_EQ(answers.record["totalMessages"], 20);
  EXPECT_EQ(name_of(answers.record, "+15550100110"), "Alex");
  EXPECT_EQ(name_of(answers.record, "sam@example.org"), "Sam");
}

// Both stores in WAL mode; the base rows are checkpointed into the main
// files, and the other process then adds rows that stay in the -wal files.
class WalStores : public ::testing::Test {
 protected:
  void SetUp() override {
    MessagesStore store(m_home);
    store.exec("PRAGMA journal_mode=WAL");
    fill_history(store);
    ContactsStore contacts(contacts_store());
    contacts.exec("PRAGMA journal_mode=WAL");
    add_card(contacts, "Alex", "(555) 010-0110");
  }

  fs::path contacts_store() const { return m_home.contacts_store(); }

  // Five newer messages from a third person, and that person's card, kept
  // out of the main files.
  std::function<void()> add_newest() const {
    return [this] {
      auto* store = new MessagesStore(m_home);  // left open: the app still runs
      store->exec("PRAGMA wal_autocheckpoint=0");
      std::int64_t kim = store->add_handle("+15550100777");
      for (int day = 1; day <= 5; ++day) store->received(kim, at(12, day), "newest");
      auto* contacts = new ContactsStore(contacts_store());
      contacts->exec("PRAGMA wal_autocheckpoint=0");
      add_card(*contacts, "Kim", "+1 555 010 0777");
    };
  }

  // The record that chat.db alone gives, without its -wal file.
  json main_file_only() const {
    TempHome copy;
    fs::create_directories(copy.messages_db().parent_path());
    fs::copy_file(m_home.messages_db(), copy.messages_db());
    auto reply = call(kAnalyze);
    EXPECT_TRUE(reply.ok) << reply.text;
    return json::parse(reply.text);
  }

  void expect_newest_counted(const Answers& answers) {
    EXPECT_EQ(answers.check, R"({"hasAccess":true,"reason":"ok"})");
    EXPECT_EQ(answers.record["totalMessages"], 25);
    EXPECT_EQ(name_of(answers.record, "+15550100777"), "Kim");
    EXPECT_EQ(main_file_only()["totalMessages"], 20) << "the newest rows must be in chat.db-wal only";
  }

  ScopedTimeZone m_tz{"UTC"};
  TempHome m_home;
};

TEST_F(WalStores, NewestRowsWhileTheWriterHasThemOpen) {
  OtherProcess app_running(add_newest());
  ASSERT_EQ(app_running.status(), "R");
  ASSERT_TRUE(fs::exists(m_home.messages_db().string() + "-wal"));
  const Snapshot before = snapshot(m_home.path());
  Answers answers = check_and_analyze();
  expect_unchanged(before, snapshot(m_home.path()), "WAL mode, writer open",
                   {"chat.db-shm", "AddressBook-v22.abcddb-shm"});
  expect_newest_counted(answers);
}

TEST_F(WalStores, NewestRowsLeftByAWriterThatDied) {
  {
    OtherProcess app_killed(add_newest());
    ASSERT_EQ(app_killed.status(), "R");
  }
  ASSERT_GT(fs::file_size(m_home.messages_db().string() + "-wal"), 0u);
  const Snapshot before = snapshot(m_home.path());
  Answers answers = check_and_analyze();
  // With no writer left, the first reader rebuilds the WAL index in -shm;
  // the store and its WAL stay as they were, and nothing is checkpointed.
  expect_unchanged(before, snapshot(m_home.path()), "WAL mode, writer gone",
                   {"chat.db-shm", "AddressBook-v22.abcddb-shm"});
  expect_newest_counted(answers);
}

// Another process holds the Messages store locked. Returns the two answers
// and prints how long each took.
struct Timed {
  app::Reply reply;
  double seconds;
};
Timed timed_call(const char* message) {
  auto start = std::chrono::steady_clock::now();
  app::Reply reply = call(message);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("  %s -> %s %s in %.2f s\n", message, reply.ok ? "resolved" : "rejected",
              reply.text.substr(0, 80).c_str(), seconds);
  return {std::move(reply), seconds};
}

// The lock tests wait a shortened busy timeout: what is checked is that the
// answers wait for it and then give up, not how long the product's is.
constexpr std::chrono::milliseconds kShortBusyTimeout{400};

void expect_lock_answers(const char* label) {
  ASSERT_EQ(base::busy_timeout(), std::chrono::milliseconds(5000)) << "the product waits five seconds for a lock";
  fixture::ScopedBusyTimeout short_wait(kShortBusyTimeout);
  std::printf("[%s]\n", label);
  Timed check = timed_call(kCheck);
  Timed analysis = timed_call(kAnalyze);
  EXPECT_TRUE(check.reply.ok);
  EXPECT_EQ(check.reply.text, R"({"hasAccess":false,"reason":"busy: database is locked"})");
  EXPECT_FALSE(analysis.reply.ok);
  EXPECT_EQ(analysis.reply.text, "database is locked");
  // Both wait the busy timeout out; the upper bound only catches a hang.
  const double timeout = std::chrono::duration<double>(kShortBusyTimeout).count();
  EXPECT_GE(check.seconds, timeout * 0.8);
  EXPECT_GE(analysis.seconds, timeout * 0.8);
  EXPECT_LT(check.seconds, 30.0);
  EXPECT_LT(analysis.seconds, 30.0);
}

TEST(LockedStore, ExclusiveLockInRollbackMode) {
  TempHome home;
  {
    MessagesStore store(home);
    fill_history(store);
  }
  OtherProcess locker([&home] { (new MessagesStore(home))->exec("BEGIN EXCLUSIVE"); });
  ASSERT_EQ(locker.status(), "R");
  expect_lock_answers("rollback mode, exclusive lock held");
}

TEST(LockedStore, ExclusiveLockingModeInWalMode) {
  TempHome home;
  {
    MessagesStore store(home);
    store.exec("PRAGMA journal_mode=WAL");
    fill_history(store);
  }
  OtherProcess locker([&home] {
    auto* store = new MessagesStore(home);
    store->exec("PRAGMA locking_mode=EXCLUSIVE");
    store->exec("BEGIN EXCLUSIVE");
    store->add_handle("+15550100999");
  });
  ASSERT_EQ(locker.status(), "R");
  expect_lock_answers("WAL mode, exclusive locking mode");
}

TEST(LockedStore, ABriefLockIsWaitedOut) {
  ScopedTimeZone tz("UTC");
  TempHome home;
  {
    MessagesStore store(home);
    fill_history(store);
  }
  // The other process writes for about a second, as the app does when a
  // message arrives, then lets go.
  auto brief_write = [&home] {
    auto* store = new MessagesStore(home);
    store->exec("BEGIN EXCLUSIVE");
    std::thread([store] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      store->exec("COMMIT");
    }).detach();
  };
  std::printf("[a lock held for 1.2 s]\n");
  {
    OtherProcess writer(brief_write);
    ASSERT_EQ(writer.status(), "R");
    Timed check = timed_call(kCheck);
    EXPECT_EQ(check.reply.text, R"({"hasAccess":true,"reason":"ok"})");
  }
  OtherProcess writer(brief_write);
  ASSERT_EQ(writer.status(), "R");
  Timed analysis = timed_call(kAnalyze);
  ASSERT_TRUE(analysis.reply.ok) << analysis.reply.text;
  EXPECT_EQ(json::parse(analysis.reply.text)["totalMessages"], 20);
}

}  // namespace
}  // namespace chatbloomed::analysis
