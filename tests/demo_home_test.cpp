// The demo history generator, run as the program people use: the same seed
// gives the same files, the store has the real schema and reads like a life
// when the analysis runs on it, and it never replaces somebody's own data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "analysis/analyze.h"
#include "base/sqlite_db.h"
#include "analysis/typedstream.h"
#include "analysis/years.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

namespace fs = std::filesystem;
using fixture::ScopedTimeZone;
using fixture::TempHome;

const std::string kDemoTool = CHATBLOOMED_DEMO_TOOL;
const fs::path kSchema = fs::path(__FILE__).parent_path().parent_path() / "tools/messages-schema.sql";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the generator for the busy year 2024; returns its stderr, empty on success.
std::string generate(const fs::path& dir, std::vector<std::string> extra = {}, int messages = 20000) {
  std::vector<std::string> argv = {kDemoTool, dir.string(), "--messages", std::to_string(messages), "--year", "2024"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto result = fixture::run_process(argv);
  return result.exit_code == 0 ? "" : "exit " + std::to_string(result.exit_code) + ": " + result.err;
}

fs::path contacts_store(const fs::path& home) {
  for (const auto& entry : fs::directory_iterator(home / "Library/Application Support/AddressBook/Sources")) {
    return entry.path() / "AddressBook-v22.abcddb";
  }
  return {};
}

std::int64_t count(const base::Database& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql << ": " << (stmt.ok() ? "" : stmt.error());
  if (!stmt.ok() || stmt.value().step() != base::Step::row) return -1;
  return stmt.value().integer(0).value_or(-1);
}

TEST(DemoHome, SameSeedSameFilesOtherSeedOtherHistory) {
  TempHome root;
  const fs::path a = root.path() / "a", b = root.path() / "b", c = root.path() / "c";
  ASSERT_EQ(generate(a, {"--seed", "11"}, 5000), "");
  ASSERT_EQ(generate(b, {"--seed", "11"}, 5000), "");
  ASSERT_EQ(generate(c, {"--seed", "12"}, 5000), "");

  const std::string messages = read_file(a / "Library/Messages/chat.db");
  EXPECT_EQ(messages, read_file(b / "Library/Messages/chat.db"));
  EXPECT_NE(messages, read_file(c / "Library/Messages/chat.db"));
  ASSERT_FALSE(contacts_store(a).empty());
  EXPECT_EQ(contacts_store(a).filename(), contacts_store(b).filename());
  EXPECT_EQ(contacts_store(a).parent_path().filename(), contacts_store(b).parent_path().filename());
  EXPECT_EQ(read_file(contacts_store(a)), read_file(contacts_store(b)));

  // Running again over its own history replaces it with the same files.
  ASSERT_EQ(generate(a, {"--seed", "11"}, 5000), "");
  EXPECT_EQ(messages, read_file(a / "Library/Messages/chat.db"));
}

TEST(DemoHome, StoreHasTheRealSchemaAndReadsLikeOne) {
  TempHome home;
  ASSERT_EQ(generate(home.path(), {"--seed", "3"}), "");
  const fs::path chat_db = home.messages_db();

  // An ordinary rollback-journal file (header bytes 18 and 19 are 1), with
  // nothing left beside it.
  const std::string bytes = read_file(chat_db);
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes[18], 1);
  EXPECT_EQ(bytes[19], 1);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(chat_db.string() + suffix)) << suffix;

  auto opened = base::Database::open_readonly(chat_db.string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  const base::Database& db = opened.value();

  const std::string schema = read_file(kSchema);
  ASSERT_FALSE(schema.empty()) << kSchema;
  const std::regex created(R"(CREATE (TABLE|INDEX|TRIGGER) (\w+))");
  std::set<std::string> names;
  for (std::sregex_iterator it(schema.begin(), schema.end(), created), end; it != end; ++it) names.insert((*it)[2]);
  EXPECT_GT(names.size(), 60u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = '" + name + "'"), 1);
  }

  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM message"), 20000);
  // Nanosecond dates, except before macOS 10.13 (25 September 2017), when
  // Messages counted seconds; a quarter or more of them in the busy year.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM message WHERE date <= 0"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM message WHERE date < 1000000000000 AND date >= 527990400"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM message WHERE date >= 1000000000000 AND date < 527990400000000000"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM message WHERE date < 1000000000000"), 0);
  const std::int64_t in_year = count(
      db, "SELECT COUNT(*) FROM message WHERE strftime('%Y', date / 1000000000 + 978307200, 'unixepoch') = '2024'");
  EXPECT_GT(in_year, 20000 / 5);
  EXPECT_LT(in_year, 20000 / 3);
  // Every message sits in one conversation; groups have 3 to 8 people.
  EXPECT_EQ(count(db, "SELECT COUNT(DISTINCT message_id) FROM chat_message_join"), 20000);
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM (SELECT chat_id, COUNT(*) AS n FROM chat_handle_join "
                  "WHERE chat_id IN (SELECT ROWID FROM chat WHERE chat_identifier LIKE 'chat%') "
                  "GROUP BY chat_id HAVING n < 2 OR n > 7)"),
            0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM chat WHERE chat_identifier LIKE 'chat%' AND display_name = ''"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM chat WHERE chat_identifier LIKE 'chat%' AND display_name != ''"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM handle WHERE id LIKE '+1__________'"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM handle WHERE id LIKE '%@%'"), 0);
  // Plain stores keep every body in text.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM message WHERE text IS NULL OR attributedBody IS NOT NULL"), 0);
  // Contacts numbers are typed the way people type them.
  auto contacts = base::Database::open_readonly(contacts_store(home.path()).string());
  ASSERT_TRUE(contacts.ok()) << contacts.error();
  EXPECT_GT(count(contacts.value(), "SELECT COUNT(*) FROM ZABCDPHONENUMBER WHERE ZFULLNUMBER LIKE '(%) %-%'"), 0);
}

TEST(DemoHome, RealShapeKeepsBodiesInTypedstreamsAndAddsTapbacks) {
  TempHome home;
  ASSERT_EQ(generate(home.path(), {"--seed", "5", "--real-shape"}), "");
  auto opened = base::Database::open_readonly(home.messages_db().string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  const base::Database& db = opened.value();

  auto stmt = db.prepare("SELECT text, attributedBody, associated_message_type, associated_message_guid FROM message");
  ASSERT_TRUE(stmt.ok());
  int archived_only = 0, tapbacks = 0, rows = 0;
  while (stmt.value().step() == base::Step::row) {
    ++rows;
    auto blob = stmt.value().blob(1);
    ASSERT_TRUE(blob.has_value());
    auto archived = typedstream_text(*blob);
    ASSERT_TRUE(archived.has_value()) << "row " << rows;
    if (auto text = stmt.value().text(0)) {
      EXPECT_EQ(*archived, *text);
    } else {
      ++archived_only;
      EXPECT_FALSE(archived->empty());
    }
    std::int64_t type = stmt.value().integer(2).value_or(-1);
    if (type != 0) {
      ++tapbacks;
      EXPECT_TRUE((type >= 2000 && type <= 2006) || (type >= 3000 && type <= 3006)) << type;
      EXPECT_EQ(stmt.value().text(3).value_or("").substr(0, 4), "p:0/");
      std::string_view text = stmt.value().text(0).value_or("");
      EXPECT_TRUE(text.find("\u201C") != std::string_view::npos || text.ends_with(" an image")) << text;
    }
  }
  EXPECT_EQ(rows, 20000);
  EXPECT_GT(archived_only, rows / 5);
  EXPECT_GT(tapbacks, rows / 50);
}

// Ten years reach back into the seconds era; in any zone each listed year
// counts what its review counts, and together they hold every message.
TEST(DemoHome, YearsListCountsWhatEachReviewCounts) {
  TempHome home;
  ASSERT_EQ(generate(home.path(), {"--seed", "4", "--years", "10"}, 5000), "");
  for (const char* tz : {"America/New_York", "Pacific/Auckland"}) {
    SCOPED_TRACE(tz);
    ScopedTimeZone zone(tz);
    auto years = list_years();
    ASSERT_TRUE(years.ok()) << years.error();
    EXPECT_GE(years.value().size(), 10u);
    std::int64_t total = 0;
    for (const YearCount& y : years.value()) {
      auto stats = analyze_messages(y.year);
      ASSERT_TRUE(stats.ok()) << stats.error();
      EXPECT_EQ(stats.value().totalMessages, y.messages) << y.year;
      total += y.messages;
    }
    EXPECT_EQ(total, 5000);
  }
}

// The review of the busy year shows everything the history is meant to hold.
TEST(DemoHome, AnalysisFindsALifeInIt) {
  ScopedTimeZone tz("America/New_York");
  TempHome home;
  ASSERT_EQ(generate(home.path(), {"--seed", "8"}), "");

  auto result = analyze_messages(2024);
  ASSERT_TRUE(result.ok()) << result.error();
  const BloomedStats& stats = result.value();

  auto opened = base::Database::open_readonly(home.messages_db().string());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(stats.totalMessages,
            count(opened.value(),
                  "SELECT COUNT(*) FROM message WHERE strftime('%Y', date / 1000000000 + 978307200, 'unixepoch', "
                  "'localtime') = '2024'"));
  EXPECT_GT(stats.totalMessagesSent, 0);
  EXPECT_GT(stats.totalMessagesReceived, 0);
  EXPECT_GT(stats.uniqueContacts, 20);
  ASSERT_EQ(stats.topContacts.size(), 10u);
  int named = 0;
  for (const ContactStats& contact : stats.topContacts) named += contact.displayName != contact.identifier;
  EXPECT_GE(named, 8) << "most people have a card";
  EXPECT_GT(stats.timesLeftOnRead, 0);
  EXPECT_GT(stats.timesYouLeftOnRead, 0);
  EXPECT_TRUE(stats.leftOnReadKing.has_value());
  EXPECT_TRUE(stats.youGhostedMost.has_value());
  EXPECT_GT(stats.doubleTextsSent, 0);
  EXPECT_EQ(stats.topEmojis.size(), 10u);
  EXPECT_EQ(stats.topWords.size(), 20u);

  const groups::GroupChatInsights& groups = stats.groupChatInsights;
  EXPECT_GE(groups.totalGroups, 4);
  EXPECT_TRUE(groups.mostActive.has_value());
  EXPECT_TRUE(groups.theCarrier.has_value());
  EXPECT_TRUE(groups.theLurker.has_value());
  ASSERT_TRUE(groups.graveyard.has_value());
  EXPECT_GT(groups.graveyard->totalMessages, 150);
  EXPECT_GE(groups.graveyard->participantCount, 2);
}

TEST(DemoHome, NeverReplacesDataItDidNotWrite) {
  TempHome home;
  fs::create_directories(home.messages_db().parent_path());
  std::ofstream(home.messages_db()) << "somebody's messages";
  EXPECT_NE(generate(home.path()), "");
  EXPECT_EQ(read_file(home.messages_db()), "somebody's messages");

  TempHome contacts_only;
  fs::create_directories(contacts_only.contacts_dir());
  EXPECT_NE(generate(contacts_only.path()), "");
  EXPECT_FALSE(fs::exists(contacts_only.messages_db()));
}

}  // namespace
}  // namespace chatbloomed::analysis
