// The commands that take an iPhone backup: list_backups, choose_backup (with
// the folder chooser stood in for) and the optional `backup` argument of
// analyze_messages and list_years, from the page's message to its answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/folder_chooser.h"
#include "support/backup_fixture.h"
#include "support/fixture_store.h"

namespace chatbloomed::app {
namespace {

namespace fs = std::filesystem;
using fixture::apple_seconds_utc;
using fixture::BackupFolder;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;
using nlohmann::json;

// Runs the routed command and returns its reply directly. It flattens the reply into "resolve
// <json>" or "reject <text>", so one string comparison checks both the outcome and its text.
std::string answer(const std::string& message) {
  Reply reply = route_message(message).run();
  return (reply.ok ? "resolve " : "reject ") + reply.text;
}

// Stands in for the native chooser: records what it was asked and answers
// with `folder` (nothing: the user cancelled).
class ScriptedChooser : public FolderChooser {
 public:
  std::optional<std::string> folder;
  std::vector<std::string> asked;

  // Records the title and start folder as one "title in start" string, then calls chosen before
  // returning, so the command's reply arrives while run_in_window is still running.
  void choose_folder(const std::string& title, const std::string& start, Chosen chosen) override {
    asked.push_back(title + " in " + start);
    chosen(folder);
  }
};

// Routes choose_backup with no args through run_in_window, with no picture window and this
// chooser. Every reply heard is appended, so a reply given twice would show up as two texts run
// together.
std::string choose(ScriptedChooser* chooser) {
  std::string heard;
  route_message(R"({"cmd":"choose_backup"})")
      .run_in_window(
          nullptr, [&](Reply reply) { heard += (reply.ok ? "resolve " : "reject ") + reply.text; }, chooser);
  // Stays empty if no reply was heard at all, which fails every comparison below.
  return heard;
}

class BackupCommandsTest : public ::testing::Test {
 protected:
  // Puts one handle with one sent and one received message in May 2026 into the home's store.
  // Every test here expects exactly these two messages, for example list_years reporting 2026 with
  // 2.
  void SetUp() override {
    MessagesStore store(m_home);
    auto h = store.add_handle("+15550100001");
    store.sent(h, to_nanos(apple_seconds_utc(2026, 5, 1)), "hello");
    store.received(h, to_nanos(apple_seconds_utc(2026, 5, 2)), "hi");
  }

  // Where backups are looked for under the temporary home; each test lays its backup out in a
  // "device" folder inside it.
  fs::path place() const { return sources::finder_backup_place(m_home.path()); }

  // Declared before m_home, so it is constructed first and destroyed last, covering the home's
  // whole life.
  ScopedTimeZone m_tz{"UTC"};
  TempHome m_home;
};

TEST_F(BackupCommandsTest, AnalysisAndYearsTakeAnOptionalBackup) {
  // The backup is built from the home's own messages database, so analyzing it must give the same
  // answer as analyzing the home.
  BackupFolder backup(place() / "device", m_home.messages_db());
  // dump() quotes and escapes the path so it can be spliced into the message text as a JSON
  // string.
  const std::string folder = json(backup.path().string()).dump();
  EXPECT_EQ(answer(R"({"cmd":"analyze_messages","args":{"year":2026,"backup":)" + folder + "}}"),
            answer(R"({"cmd":"analyze_messages","args":{"year":2026}})"));
  // A null backup counts the same as no backup at all.
  EXPECT_EQ(answer(R"({"cmd":"analyze_messages","args":{"year":2026,"backup":null}})"),
            answer(R"({"cmd":"analyze_messages","args":{"year":2026}})"));
  EXPECT_EQ(answer(R"({"cmd":"list_years","args":{"backup":)" + folder + "}}"),
            R"(resolve [{"year":2026,"messages":2}])");

  // A backup of the wrong type is refused with the same "invalid args" wording the other arguments
  // use.
  EXPECT_EQ(answer(R"({"cmd":"analyze_messages","args":{"year":2026,"backup":7}})"),
            "reject invalid args `backup` for command `analyze_messages`: invalid type: integer `7`, expected a "
            "string");
  EXPECT_EQ(answer(R"({"cmd":"list_years","args":{"backup":["x"]}})"),
            "reject invalid args `backup` for command `list_years`: invalid type: array, expected a string");
  // A bad backup answers in its own plain words.
  backup.write_plist("Manifest.plist", {{"IsEncrypted", true}});
  // rfind(prefix, 0) == 0 checks only that the text starts with the prefix, leaving the rest of
  // the message free.
  EXPECT_EQ(answer(R"({"cmd":"analyze_messages","args":{"year":2026,"backup":)" + folder + "}}")
                .rfind("reject This backup is encrypted", 0),
            0u);
}

TEST_F(BackupCommandsTest, ListBackupsDescribesEachFound) {
  // With no backup placed yet, the list is an empty JSON array, not a rejection.
  EXPECT_EQ(answer(R"({"cmd":"list_backups"})"), "resolve []");
  BackupFolder backup(place() / "device", m_home.messages_db());
  // substr(8) drops the 8 characters of "resolve " so the rest parses as JSON; an empty args
  // object is accepted like no args.
  const json listed = json::parse(answer(R"({"cmd":"list_backups","args":{}})").substr(8));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["deviceName"], "Sam\u2019s iPhone");
  // The last backup time is expected as a UTC ISO 8601 text ending in Z.
  EXPECT_EQ(listed[0]["lastBackup"], "2026-12-01T09:30:00Z");
  EXPECT_EQ(listed[0]["encrypted"], false);
}

TEST_F(BackupCommandsTest, ChooseBackupAsksTheWindowForAFolder) {
  BackupFolder backup(place() / "device", m_home.messages_db());
  ScriptedChooser chooser;
  // The folder holding the one backup is as good as the backup itself.
  chooser.folder = place().string();
  const std::string chosen = choose(&chooser);
  ASSERT_EQ(chosen.rfind("resolve ", 0), 0u) << chosen;
  // The reply names the canonical path of the backup itself, not the parent folder the chooser
  // returned.
  EXPECT_EQ(json::parse(chosen.substr(8))["folder"], fs::canonical(backup.path()).string());
  // The chooser is asked exactly once, starting at the backup place.
  EXPECT_EQ(chooser.asked, std::vector<std::string>{"Open an iPhone Backup in " + place().string()});

  // A cancelled chooser resolves with null rather than rejecting.
  chooser.folder.reset();
  EXPECT_EQ(choose(&chooser), "resolve null");
  chooser.folder = m_home.path().string();
  EXPECT_EQ(choose(&chooser).rfind("reject This folder is not an iPhone backup.", 0), 0u);
  // A SnapshotState of uploading makes the backup count as unfinished, and choosing it is then
  // rejected.
  backup.write_plist("Status.plist", {{"SnapshotState", "uploading"}});
  chooser.folder = backup.path().string();
  EXPECT_EQ(choose(&chooser).rfind("reject This backup did not finish.", 0), 0u);
  // A null chooser rejects with the same text as a command run with no window at all.
  EXPECT_EQ(choose(nullptr), "reject Could not choose a folder: there is no window");
  // Run without any window at all, as a command that needs none is run.
  EXPECT_EQ(answer(R"({"cmd":"choose_backup","args":{}})"), "reject Could not choose a folder: there is no window");
}

}  // namespace
}  // namespace chatbloomed::app
