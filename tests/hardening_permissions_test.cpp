// What a user without the right to read sees. File modes stop nothing for
// root, and the tests run as root in CI, so every case runs in a forked
// child that has dropped to the unprivileged "nobody" (or, for a normal
// user, in a child as that user) and reports its answers through a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analyze.h"
#include "app/access_check.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

namespace fs = std::filesystem;
using fixture::ContactsStore;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;

std::string check_then_analyze() {
  auto result = analyze_messages(2025);
  return app::check_permissions().reason + " | " +
         (result.ok() ? "record with " + std::to_string(result.value().totalMessages) + " messages, top name " +
                            (result.value().topContacts.empty() ? "-" : result.value().topContacts[0].displayName)
                      : result.error());
}

void set_mode(const fs::path& path, fs::perms mode) {
  fs::permissions(path, mode);
}

constexpr fs::perms kTraversable = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
constexpr fs::perms kReadable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// The places a case takes a right from.
enum class Place { messages_store, messages_folder, contacts_store, contacts_folder };

// Search right only: the folder can't be listed and nothing can be made in
// it, as it would have to be if reading wrote anything beside the store.
constexpr fs::perms kSearchOnly = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

struct Case {
  const char* name;
  std::vector<std::pair<Place, fs::perms>> modes;
  // The access check's reason, then the analysis's outcome; "{store}" stands
  // for the Messages store's path.
  std::string answer;
};

// Named, not dumped as bytes, in the test list.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Case kCases[] = {
    {"EveryRightGivenReadsTheStores", {}, "ok | record with 1 messages, top name Alex"},
    {"UnreadableStoreIsPermissionDenied",
     {{Place::messages_store, fs::perms::none}},
     "permission_denied | Failed to open database: unable to open database file: {store}"},
    {"FolderThatCannotBeEnteredHidesTheStore",
     {{Place::messages_folder, fs::perms::none}},
     "not_found | Failed to open database: unable to open database file: {store}"},
    {"ReadingNeedsNoRightToListOrWriteTheFolder",
     {{Place::messages_folder, kSearchOnly}, {Place::contacts_folder, kSearchOnly}},
     "ok | record with 1 messages, top name Alex"},
    {"UnreadableContactsStoreOnlyCostsNames",
     {{Place::contacts_store, fs::perms::none}},
     "ok | record with 1 messages, top name +15550100110"},
};

class Permissions : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    {
      MessagesStore store(m_home);
      std::int64_t alex = store.add_handle("+15550100110");
      store.sent(alex, fixture::to_nanos(fixture::apple_seconds_utc(2025, 6, 1, 12)), "hi");
      ContactsStore contacts(contacts_store());
      contacts.add_phone(contacts.add_card(std::string("Alex"), nullptr), std::string("+15550100110"));
    }
    // The other user may pass through every folder and read every file; each
    // case then takes rights away.
    for (const auto& item : fs::recursive_directory_iterator(m_home.path())) {
      set_mode(item.path(), item.is_directory() ? kTraversable : kReadable);
    }
    set_mode(m_home.path(), kTraversable);
  }

  fs::path where(Place place) const {
    switch (place) {
      case Place::messages_store:
        return m_home.messages_db();
      case Place::messages_folder:
        return m_home.messages_db().parent_path();
      case Place::contacts_store:
        return m_home.contacts_store();
      case Place::contacts_folder:
        return m_home.contacts_dir();
    }
    return {};
  }
  fs::path contacts_store() const { return where(Place::contacts_store); }

  ScopedTimeZone m_tz{"UTC"};
  TempHome m_home;
};

TEST_P(Permissions, TheUserSees) {
  const Case& c = GetParam();
  for (const auto& [place, mode] : c.modes) set_mode(where(place), mode);
  std::string answer = c.answer;
  if (auto at = answer.find("{store}"); at != std::string::npos) {
    answer.replace(at, 7, m_home.messages_db().string());
  }
  EXPECT_EQ(fixture::run_unprivileged(check_then_analyze), answer);
}

INSTANTIATE_TEST_SUITE_P(Rights, Permissions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The same store and rights; a suite of its own because it is not a case of
// the table.
class StoreJournal : public Permissions {};

// SQLite opens -wal and -shm only at the first read, so a refusal there
// shows up in the query, not the open; it is still a refusal.
TEST_F(StoreJournal, UnreadableJournalIsPermissionDenied) {
  // A writer that died mid-session leaves both files behind.
  pid_t writer = fork();
  if (writer == 0) {
    auto* store = new fixture::SqliteFile(m_home.messages_db());
    store->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; INSERT INTO handle(id) VALUES('+15550100999')");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const char* suffix : {"-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    const fs::path journal = m_home.messages_db().string() + suffix;
    ASSERT_TRUE(fs::exists(journal));
    set_mode(journal, fs::perms::none);
    EXPECT_EQ(fixture::run_unprivileged([] { return app::check_permissions().reason; }), "permission_denied");
    set_mode(journal, kReadable);
  }
}

}  // namespace
}  // namespace chatbloomed::analysis
