/*
 * Checks that an iPhone backup opened with open_backup gives the same review, year list and
 * contact names as the Mac home's own stores, and that a spoilt backup is refused with a plain
 * answer. SetUp builds one Mac home with messages and with Contacts for both the Mac and the
 * iPhone, and make_backup then has BackupFolder lay those stores out as a backup. Each analysis or
 * contacts call runs twice, once with no source and once with the opened backup, and the two
 * outputs are compared. Folder snapshots taken before and after opening check that reading a
 * backup changes nothing in it.
 */
#include "sources/iphone_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "analysis/years.h"
#include "contacts/contacts.h"
#include "support/backup_fixture.h"
#include "support/fixture_store.h"

namespace chatbloomed::sources {
namespace {

namespace fs = std::filesystem;
using fixture::apple_seconds_utc;
using fixture::BackupDescription;
using fixture::BackupFolder;
using fixture::ContactsStore;
using fixture::IphoneContactsStore;
using fixture::kAddressBookFileId;
using fixture::kSmsDbFileId;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;
using fixture::Value;
using nlohmann::json;

// One card, written alike into the Mac's store and the iPhone's.
struct Card {
  // Value takes nullptr, so a card can lack its first or its last name.
  Value first;
  Value last;
  std::vector<std::string> phones;
  std::vector<std::string> emails;
};

// The cards cover a formatted US number, a name with only a first or only a last part, a first
// name of spaces beside a non-number and a UK number, a card with no name, and one with only an
// email; ContactsAreNamedAndKeyedAsOnTheMac checks how each is keyed and named.
const std::vector<Card> kCards = {
    {"Alex", "Kim", {"(555) 010-0199"}, {}},
    {"Sam", nullptr, {"+1 555 010 0177"}, {"Sam.Lee@Example.com"}},
    {nullptr, "Rivera", {"555.010.0155"}, {}},
    {"  ", nullptr, {"n/a", "+44 20 7946 0018"}, {}},
    {nullptr, nullptr, {"+15550100111"}, {"nobody@example.com"}},  // no name: adds nothing
    {"Jo", "Park", {}, {"jo@example.com"}},
};

// The Mac store's parent folder is made first; the iPhone store below goes straight into the home,
// which already exists.
void write_mac_contacts(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ContactsStore store(path);
  for (const Card& card : kCards) {
    // The returned id ties each phone and email to its card.
    auto id = store.add_card(card.first, card.last);
    for (const auto& phone : card.phones) store.add_phone(id, phone);
    for (const auto& email : card.emails) store.add_email(id, email);
  }
}

// The same cards as the Mac's, so the backup and the Mac should give equal name maps.
void write_iphone_contacts(const fs::path& path) {
  IphoneContactsStore store(path);
  for (const Card& card : kCards) {
    auto id = store.add_card(card.first, card.last);
    for (const auto& phone : card.phones) store.add_phone(id, phone);
    for (const auto& email : card.emails) store.add_email(id, email);
  }
}

// A year of messages with people on the cards above, strangers and a group.
void write_messages(MessagesStore& store) {
  // Handles hold plain +1 numbers and lowercase emails while the cards spell the same people
  // otherwise, so names only join up once both sides are keyed alike; the stranger has no card.
  auto alex = store.add_handle("+15550100199");
  auto sam = store.add_handle("sam.lee@example.com");
  auto rivera = store.add_handle("+15550100155");
  auto stranger = store.add_handle("+15550100999");
  auto jo = store.add_handle("jo@example.com");
  std::int64_t at = apple_seconds_utc(2026, 1, 2, 9);
  // Eight slots picked by i % 8: Alex gets three of every eight messages, Sam two, and Rivera, the
  // stranger and Jo one each.
  const std::int64_t handles[] = {alex, alex, sam, rivera, alex, stranger, jo, sam};
  for (int i = 0; i < 400; ++i) {
    // Gaps of one to seven hours, four on average, span about 1,600 hours from 2 January, so all
    // 400 messages stay inside 2026.
    at += 3'600 * (1 + i % 7);
    auto handle = handles[i % 8];
    // Every third message (i = 0, 3, 6 …) is sent by the user; the rest are received.
    if (i % 3 == 0) {
      store.sent(handle, to_nanos(at), "see you soon 🌸 ok");
    } else {
      store.received(handle, to_nanos(at), "sounds good 😂");
    }
  }
  // A group with Alex, Sam and Jo; its twelve messages alternate between Jo for even i and Alex
  // for odd i, ten minutes apart, still in 2026.
  auto group = store.add_chat("chat123456", "Weekend");
  for (auto h : {alex, sam, jo}) store.join_handle(group, h);
  for (int i = 0; i < 12; ++i) {
    at += 600;
    auto id = store.received(i % 2 ? alex : jo, to_nanos(at), "group hello");
    store.join_message(group, id);
  }
  // The only 2025 message, which gives list_years its second year.
  store.sent(alex, to_nanos(apple_seconds_utc(2025, 3, 1)), "last year");
}

// A Mac home with messages and Contacts, and a backup of the same history.
class IphoneBackupTest : public ::testing::Test {
 protected:
  // The braces close the Messages store before the Contacts are written and before make_backup
  // hands messages_db() to BackupFolder.
  void SetUp() override {
    {
      MessagesStore store(m_home);
      write_messages(store);
    }
    write_mac_contacts(m_home.contacts_store());
    // The iPhone's Contacts sit in the home only so that make_backup can place them in the backup.
    write_iphone_contacts(m_home.path() / "iphone-contacts.sqlitedb");
  }

  fs::path backup_path() const { return m_home.path() / "Backups" / "00008030-001A2B3C4D5E6F70"; }

  // An empty description keeps BackupFolder's own values, which give the device name and last
  // backup time the tests below expect.
  BackupFolder make_backup(const BackupDescription& description = {}) {
    return BackupFolder(backup_path(), m_home.messages_db(), m_home.path() / "iphone-contacts.sqlitedb", description);
  }

  // UTC for the life of each test keeps hours and dates the same on any machine; declared first,
  // it is restored last.
  ScopedTimeZone m_tz{"UTC"};
  TempHome m_home;
};

// Making both outcomes a string lets one EXPECT_EQ compare a review with an error and print the
// error text when they differ.
std::string review(const base::Result<analysis::BloomedStats>& result) {
  return result ? analysis::to_json(result.value()) : "error: " + result.error();
}

TEST_F(IphoneBackupTest, GivesTheSameReviewAsTheStoreInAMacHome) {
  BackupFolder backup = make_backup();
  // Taken before opening, compared with the folder once every read below is done.
  const auto before = fixture::folder_contents(backup.path());

  auto source = open_backup(backup.path().string());
  ASSERT_TRUE(source) << source.error();
  ASSERT_TRUE(source.value().backup);
  // The name keeps its typographic apostrophe exactly.
  EXPECT_EQ(source.value().backup->device_name, "Sam\u2019s iPhone");
  EXPECT_EQ(source.value().backup->last_backup, "2026-12-01T09:30:00Z");

  // With no source, the analysis reads the stores of the temporary Mac home.
  const std::string from_mac = review(analysis::analyze_messages(2026));
  const std::string from_backup = review(analysis::analyze_messages(2026, source.value()));
  EXPECT_EQ(from_backup, from_mac);
  // Names came from the iPhone's Contacts, not only from the handles.
  const json record = json::parse(from_backup);
  std::vector<std::string> names;
  for (const auto& contact : record["topContacts"]) names.push_back(contact["displayName"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "Alex Kim"), names.end()) << from_backup;
  // Just "Sam", since his card has no last name.
  EXPECT_NE(std::find(names.begin(), names.end(), "Sam"), names.end()) << from_backup;

  auto mac_years = analysis::list_years();
  auto backup_years = analysis::list_years(source.value());
  ASSERT_TRUE(mac_years && backup_years);
  EXPECT_EQ(backup_years.value(), mac_years.value());
  // 2026 holds the 400 one-to-one messages plus the 12 in the group, 412; 2025 holds only the
  // "last year" message.
  EXPECT_EQ(analysis::to_json(backup_years.value()), R"([{"year":2026,"messages":412},{"year":2025,"messages":1}])");

  // Nothing written, created or left beside the stores: no -wal, -shm or
  // journal, and every byte as it was.
  EXPECT_EQ(fixture::folder_contents(backup.path()), before);
}

TEST_F(IphoneBackupTest, ContactsAreNamedAndKeyedAsOnTheMac) {
  BackupFolder backup = make_backup();
  auto source = open_backup(backup.path().string());
  ASSERT_TRUE(source) << source.error();
  const contacts::ContactNameMap from_iphone = contacts::load_contact_names(source.value());
  EXPECT_EQ(from_iphone, contacts::load_contact_names());
  // "(555) 010-0199" is keyed by its ten digits, the email by its lowercase form, and a card with
  // only a last name is named by it.
  EXPECT_EQ(from_iphone.at("5550100199"), "Alex Kim");
  EXPECT_EQ(from_iphone.at("sam.lee@example.com"), "Sam");
  EXPECT_EQ(from_iphone.at("5550100155"), "Rivera");
  // A first name of spaces still names its card, while the card with no name adds no key for its
  // number.
  EXPECT_EQ(from_iphone.at("+442079460018"), "  ");
  EXPECT_EQ(from_iphone.count("+15550100111"), 0u);

  // A backup without Contacts still gives its review, with the handles.
  backup.unlist(std::string(sources::kBackupContactsPath));
  auto without = open_backup(backup.path().string());
  ASSERT_TRUE(without) << without.error();
  EXPECT_TRUE(without.value().contacts.empty());
  EXPECT_TRUE(contacts::load_contact_names(without.value()).empty());
}

TEST_F(IphoneBackupTest, BadBackupsGetAPlainAnswerAndOpenNothingOutside) {
  // A store outside the backup that a spoilt backup points at; opening it
  // would give a review, so any review here means it was read.
  const fs::path outside = m_home.path() / "outside";
  fs::create_directories(outside / "3d");
  fs::copy_file(m_home.messages_db(), outside / "3d" / kSmsDbFileId);

  struct Case {
    const char* name;
    std::function<void(BackupFolder&)> spoil;
    std::string answer;  // the start of the plain answer
  };
  // Each case spoils a fresh backup in one way; answers are matched as prefixes because some go on
  // with details.
  const std::vector<Case> cases = {
      {"not a backup", [](BackupFolder& b) { fs::remove(b.path() / "Manifest.db"); },
       "This folder is not an iPhone backup."},
      {"too old", [](BackupFolder& b) { fs::rename(b.path() / "Manifest.db", b.path() / "Manifest.mbdb"); },
       "This backup was made by iOS 9 or earlier"},
      {"encrypted",
       [](BackupFolder& b) {
         // The encrypted flag alone is enough for a refusal.
         b.write_plist("Manifest.plist", {{"IsEncrypted", true}});
       },
       "This backup is encrypted, so its messages can't be read."},
      {"unfinished",
       [](BackupFolder& b) {
         // A snapshot state other than the one a finished backup has gives the same answer as
         // having no Status.plist at all.
         b.write_plist("Status.plist", {{"SnapshotState", "uploading"}});
       },
       "This backup did not finish."},
      {"no status", [](BackupFolder& b) { fs::remove(b.path() / "Status.plist"); }, "This backup did not finish."},
      {"no Messages", [](BackupFolder& b) { b.unlist("Library/SMS/sms.db"); },
       "This backup holds no Messages history."},
      {"Messages file missing", [](BackupFolder& b) { fs::remove(b.file(kSmsDbFileId)); },
       "This backup lists a Messages history but its file is missing"},
      {"damaged Manifest.db",
       [](BackupFolder& b) { std::ofstream(b.path() / "Manifest.db", std::ios::trunc) << "not a database at all"; },
       "This backup's list of files (Manifest.db) can't be read: "},
      {"fileID in capitals",
       [](BackupFolder& b) { b.list("Library/SMS/sms.db", "3D0D7E5FB2CE288813306E4D4636395E047A3D28"); },
       "This backup lists its Messages history under a name a backup never uses"},
      {"fileID too short", [](BackupFolder& b) { b.list("Library/SMS/sms.db", std::string(kSmsDbFileId, 39)); },
       "This backup lists its Messages history under a name a backup never uses"},
      {"fileID leaving the folder",
       [](BackupFolder& b) { b.list("Library/SMS/sms.db", "../outside/3d/" + std::string(kSmsDbFileId)); },
       "This backup lists its Messages history under a name a backup never uses"},
      {"file is a link out",
       [&](BackupFolder& b) {
         fs::remove(b.file(kSmsDbFileId));
         // The file is swapped for a link to the outside copy, which must be refused though its
         // target is a valid store.
         fs::create_symlink(outside / "3d" / kSmsDbFileId, b.file(kSmsDbFileId));
       },
       "This backup lists its Messages history under a name a backup never uses"},
      {"folder is a link out",
       [&](BackupFolder& b) {
         fs::remove_all(b.path() / "3d");
         // Here the whole 3d folder is a link, so the file's own path inside the backup still
         // looks right.
         fs::create_directory_symlink(outside / "3d", b.path() / "3d");
       },
       "This backup lists its Messages history under a name a backup never uses"},
      {"Manifest.db is a link out",
       [&](BackupFolder& b) {
         fs::copy_file(b.path() / "Manifest.db", outside / "Manifest.db");
         fs::remove(b.path() / "Manifest.db");
         // A Manifest.db that links out of the folder is answered as though there were no backup.
         fs::create_symlink(outside / "Manifest.db", b.path() / "Manifest.db");
       },
       "This folder is not an iPhone backup."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the folder first gives each case the same unspoilt backup, whatever the case before
    // left behind.
    fs::remove_all(backup_path());
    BackupFolder backup = make_backup();
    c.spoil(backup);
    const auto before = fixture::folder_contents(backup.path());
    auto source = open_backup(backup.path().string());
    // The message only prints when opening succeeded, naming the store that was opened.
    ASSERT_FALSE(source) << "opened " << source.value().messages_db;
    EXPECT_EQ(source.error().rfind(c.answer, 0), 0u) << source.error();
    // Even a refusal must leave every file and byte as it was.
    EXPECT_EQ(fixture::folder_contents(backup.path()), before);
  }
}

TEST_F(IphoneBackupTest, FoundInTheUsualPlacesNewestFirst) {
  // The place where backups are kept inside this home; find_backups below is expected to search it
  // through usual_backup_places.
  const fs::path place = sources::finder_backup_place(m_home.path());
  BackupDescription older;
  older.device_name = "Old iPad";
  older.last_backup = 700'000'000;  // 2023
  older.encrypted = true;
  // Temporaries: the folders stay after the objects go, as the count below shows; this backup gets
  // no Contacts.
  BackupFolder(place / "older", m_home.messages_db(), std::nullopt, older);
  BackupFolder(place / "newer", m_home.messages_db());
  // A folder without a backup in it is passed over.
  fs::create_directories(place / "not-a-backup");

  const auto found = find_backups(usual_backup_places());
  ASSERT_EQ(found.size(), 2u);
  // Newest first: the backup with the default later date comes before the older one, and its
  // folder is reported in canonical form.
  EXPECT_EQ(to_json(found.front()), json({{"folder", fs::canonical(place / "newer").string()},
                                          {"deviceName", "Sam\u2019s iPhone"},
                                          {"lastBackup", "2026-12-01T09:30:00Z"},
                                          {"iosVersion", "18.1"},
                                          {"encrypted", false}})
                                        .dump());
  EXPECT_EQ(found.back().device_name, "Old iPad");
  EXPECT_TRUE(found.back().encrypted);

  // A chosen folder: the backup itself, or the folder holding just one.
  EXPECT_EQ(backup_folder_in((place / "newer").string()).value(), fs::canonical(place / "newer").string());
  auto two = backup_folder_in(place.string());
  ASSERT_FALSE(two);
  // A folder holding two backups is refused with their count rather than picking one.
  EXPECT_EQ(two.error(), "This folder holds 2 iPhone backups. Choose the folder of the one to open.");
  fs::remove_all(place / "older");
  // With one backup left, the folder holding it leads to it.
  EXPECT_EQ(backup_folder_in(place.string()).value(), fs::canonical(place / "newer").string());
  // A folder with no backup gives an error.
  EXPECT_FALSE(backup_folder_in((place / "not-a-backup").string()));
}

TEST_F(IphoneBackupTest, CommandLineToolReadsABackup) {
  BackupFolder backup = make_backup();
  // Both runs get TZ=UTC so their outputs can be compared byte for byte; the first, without
  // --backup, reads the Mac home.
  const auto mac = fixture::run_process({CHATBLOOMED_ANALYZE_TOOL, "--year", "2026"}, {{"TZ", "UTC"}});
  const auto from_backup = fixture::run_process(
      {CHATBLOOMED_ANALYZE_TOOL, "--backup", backup.path().string(), "--year", "2026"}, {{"TZ", "UTC"}});
  ASSERT_EQ(from_backup.exit_code, 0) << from_backup.err;
  EXPECT_EQ(from_backup.out, mac.out);
  const auto years =
      fixture::run_process({CHATBLOOMED_ANALYZE_TOOL, "--years", "--backup", backup.path().string()}, {{"TZ", "UTC"}});
  EXPECT_EQ(years.out, fixture::run_process({CHATBLOOMED_ANALYZE_TOOL, "--years"}, {{"TZ", "UTC"}}).out);

  backup.write_plist("Manifest.plist", {{"IsEncrypted", true}});
  // No TZ is passed here, since only the refusal is checked.
  const auto encrypted = fixture::run_process({CHATBLOOMED_ANALYZE_TOOL, "--backup", backup.path().string()});
  EXPECT_EQ(encrypted.exit_code, 1);
  // A refusal writes nothing to standard output; the answer goes to standard error and the exit
  // code is 1.
  EXPECT_EQ(encrypted.out, "");
  EXPECT_EQ(encrypted.err.rfind("This backup is encrypted", 0), 0u) << encrypted.err;
}

}  // namespace
}  // namespace chatbloomed::sources
