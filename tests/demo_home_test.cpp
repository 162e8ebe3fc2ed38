// The demo history generator, run as the program people use: the same seed
// gives the same files, the store has the real schema and reads like a life
// when the analysis runs on it, and it never replaces somebody's own data.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "analysis/analyze.h"
#include "analysis/typedstream.h"
#include "analysis/years.h"
#include "base/sqlite_db.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

namespace fs = std::filesystem;
using fixture::ScopedTimeZone;
using fixture::TempHome;

const std::string kDemoTool = CHATBLOOMED_DEMO_TOOL;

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

fs::path messages_store(const fs::path& home) {
  return sources::mac_home(home).messages_db;
}

// The store of the demo's first Contacts account.
fs::path contacts_store(const fs::path& home) {
  const std::string folder = sources::mac_home(home).contacts;
  for (const auto& entry : fs::directory_iterator(fs::path(folder) / "Sources")) {
    return sources::mac_contacts_store(folder, entry.path().filename());
  }
  return {};
}

std::int64_t count(const base::Database& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql << ": " << (stmt.ok() ? "" : stmt.error());
  if (!stmt.ok() || stmt.value().step() != base::Step::row) return -1;
  return stmt.value().integer(0).value_or(-1);
}

// Whether `bytes` are a binary property list whose top-level dictionary
// holds `key`.
bool plist_has_key(std::string_view bytes, const char* key) {
  if (!bytes.starts_with("bplist00")) return false;
  plist_t root = nullptr;
  plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  if (!root) return false;
  const bool found = plist_get_node_type(root) == PLIST_DICT && plist_dict_get_item(root, key) != nullptr;
  plist_free(root);
  return found;
}

TEST(DemoHome, SameSeedSameFilesOtherSeedOtherHistory) {
  TempHome root;
  const fs::path a = root.path() / "a", b = root.path() / "b", c = root.path() / "c";
  ASSERT_EQ(generate(a, {"--seed", "11"}, 5000), "");
  ASSERT_EQ(generate(b, {"--seed", "11"}, 5000), "");
  ASSERT_EQ(generate(c, {"--seed", "12"}, 5000), "");

  const std::string messages = read_file(messages_store(a));
  EXPECT_EQ(messages, read_file(messages_store(b)));
  EXPECT_NE(messages, read_file(messages_store(c)));
  ASSERT_FALSE(contacts_store(a).empty());
  EXPECT_EQ(contacts_store(a).filename(), contacts_store(b).filename());
  EXPECT_EQ(contacts_store(a).parent_path().filename(), contacts_store(b).parent_path().filename());
  EXPECT_EQ(read_file(contacts_store(a)), read_file(contacts_store(b)));

  // Running again over its own history replaces it with the same files.
  ASSERT_EQ(generate(a, {"--seed", "11"}, 5000), "");
  EXPECT_EQ(messages, read_file(messages_store(a)));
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

  const std::string schema(support::kMessagesSchema);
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
  // Without --real-shape every body is in text; only events and unsent
  // messages have none.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM message WHERE attributedBody IS NOT NULL"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM message WHERE text IS NULL AND item_type = 0 AND date_edited = 0"), 0);
  // Contacts numbers are typed the way people type them.
  auto contacts = base::Database::open_readonly(contacts_store(home.path()).string());
  ASSERT_TRUE(contacts.ok()) << contacts.error();
  EXPECT_GT(count(contacts.value(), "SELECT COUNT(*) FROM ZABCDPHONENUMBER WHERE ZFULLNUMBER LIKE '(%) %-%'"), 0);
}

// The conversations and people of a current Mac: a group_id everywhere,
// style telling groups, a third of the groups with 32-hex identifiers, people
// on two services and on one card with a number and an e-mail, short numbers
// and a junk-filtered chat.
TEST(DemoHome, ConversationsAndPeopleAreShapedAsOnACurrentMac) {
  TempHome home;
  ASSERT_EQ(generate(home.path(), {"--seed", "6"}), "");
  auto opened = base::Database::open_readonly(home.messages_db().string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  const base::Database& db = opened.value();

  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM chat WHERE group_id IS NULL OR group_id = ''"), 0);
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM chat WHERE NOT ((style = 43 AND guid LIKE '%;+;%') OR "
                  "(style = 45 AND guid IN ('iMessage;-;' || chat_identifier, 'SMS;-;' || chat_identifier)))"),
            0);
  const std::int64_t groups = count(db, "SELECT COUNT(*) FROM chat WHERE style = 43");
  const std::int64_t hex = count(db,
                                 "SELECT COUNT(*) FROM chat WHERE style = 43 AND guid = 'any;+;' || chat_identifier "
                                 "AND length(chat_identifier) = 32 AND chat_identifier NOT GLOB '*[^0-9a-f]*'");
  EXPECT_GE(groups, 5);
  EXPECT_GE(hex, groups / 4);
  EXPECT_LE(hex, groups / 2);
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM chat WHERE style = 43 AND guid = 'iMessage;+;' || chat_identifier "
                  "AND chat_identifier GLOB 'chat[0-9]*'"),
            groups - hex);

  // One handle row per address and service; about a third of the people
  // have both, and most second handles have a chat of their own.
  const std::int64_t addresses = count(db, "SELECT COUNT(DISTINCT id) FROM handle");
  const std::int64_t both = count(db, "SELECT COUNT(*) FROM (SELECT id FROM handle GROUP BY id HAVING COUNT(*) = 2)");
  EXPECT_GT(both, addresses / 4);
  EXPECT_LT(both, addresses * 2 / 5);
  EXPECT_GT(count(db,
                  "SELECT COUNT(*) FROM handle h WHERE service = 'SMS' AND id IN (SELECT id FROM handle WHERE "
                  "service = 'iMessage') AND EXISTS (SELECT 1 FROM chat_handle_join j JOIN chat c ON c.ROWID = "
                  "j.chat_id WHERE j.handle_id = h.ROWID AND c.style = 45)"),
            both / 2);

  // Two or three short numbers and one junk sender, nobody answering them.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM chat WHERE is_filtered NOT IN (0, 1, 2)"), 0);
  const std::int64_t short_codes =
      count(db, "SELECT COUNT(*) FROM handle WHERE length(id) BETWEEN 3 AND 6 AND id NOT GLOB '*[^0-9]*'");
  EXPECT_GE(short_codes, 2);
  EXPECT_LE(short_codes, 3);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM chat WHERE is_filtered = 1 AND chat_identifier NOT GLOB '*[^0-9]*'"),
            short_codes);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM chat WHERE is_filtered = 2"), 1);
  EXPECT_GT(count(db,
                  "SELECT COUNT(*) FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID JOIN chat c "
                  "ON c.ROWID = j.chat_id WHERE c.is_filtered > 0"),
            0);
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID JOIN chat c "
                  "ON c.ROWID = j.chat_id WHERE c.is_filtered > 0 AND m.is_from_me = 1"),
            0);

  // Some cards hold a number and an e-mail that are both handles.
  auto contacts = base::Database::open_readonly(contacts_store(home.path()).string());
  ASSERT_TRUE(contacts.ok()) << contacts.error();
  auto emails = contacts.value().prepare(
      "SELECT lower(ZADDRESS) FROM ZABCDEMAILADDRESS WHERE ZOWNER IN (SELECT ZOWNER FROM ZABCDPHONENUMBER)");
  ASSERT_TRUE(emails.ok());
  int shared_cards = 0;
  while (emails.value().step() == base::Step::row) {
    std::string address(emails.value().text(0).value_or(""));
    shared_cards += count(db, "SELECT COUNT(*) FROM handle WHERE id = '" + address + "'") > 0;
  }
  EXPECT_GT(shared_cards, 5);
}

// The rows that are not messages, and the messages changed after sending.
TEST(DemoHome, RowsHoldReactionsEventsAndUnsentAndEditedMessages) {
  TempHome home;
  ASSERT_EQ(generate(home.path(), {"--seed", "6"}), "");
  auto opened = base::Database::open_readonly(home.messages_db().string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  const base::Database& db = opened.value();
  const std::int64_t rows = 20000;

  // About a tenth of the rows react to a message of the same conversation:
  // the fixed six, emoji reactions, their removals and a few stickers.
  const std::int64_t reactions = count(db, "SELECT COUNT(*) FROM message WHERE associated_message_type != 0");
  EXPECT_GT(reactions, rows * 8 / 100);
  EXPECT_LT(reactions, rows * 12 / 100);
  for (auto [types, least] : std::initializer_list<std::pair<const char*, std::int64_t>>{
           {"2000, 2001, 2002, 2003, 2004, 2005", reactions / 2},
           {"2006", reactions / 25},
           {"3000, 3001, 3002, 3003, 3004, 3005, 3006", reactions / 100},
           {"1000", 1}}) {
    SCOPED_TRACE(types);
    EXPECT_GE(count(db, std::string("SELECT COUNT(*) FROM message WHERE associated_message_type IN (") + types + ")"),
              least);
  }
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM message WHERE associated_message_type NOT BETWEEN 0 AND 3006"), 0);
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM message WHERE (associated_message_type % 1000 = 6) != "
                  "(associated_message_emoji IS NOT NULL)"),
            0);
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM message r JOIN chat_message_join rj ON rj.message_id = r.ROWID "
                  "JOIN message t ON 'p:0/' || t.guid = r.associated_message_guid JOIN chat_message_join tj "
                  "ON tj.message_id = t.ROWID AND tj.chat_id = rj.chat_id WHERE r.associated_message_type != 0 "
                  "AND t.associated_message_type = 0 AND t.item_type = 0 AND t.date < r.date"),
            reactions);
  // A reaction's text quotes its target, as in Loved “see you at 7”.
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM message r JOIN message t ON 'p:0/' || t.guid = r.associated_message_guid "
                  "WHERE r.associated_message_type BETWEEN 2000 AND 2005 AND "
                  "instr(r.text, ' \u201C' || t.text || '\u201D') = 0"),
            0);
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM message WHERE associated_message_type = 2006 AND "
                  "instr(text, 'Reacted ' || associated_message_emoji || ' to ') != 1"),
            0);

  // Group events, without text, each in a group: members added or removed
  // (naming the member), renames with the group's title, people leaving.
  const std::string in_group =
      " AND ROWID IN (SELECT message_id FROM chat_message_join WHERE chat_id IN (SELECT ROWID FROM chat WHERE "
      "style = 43))";
  const std::int64_t events = count(db, "SELECT COUNT(*) FROM message WHERE item_type != 0");
  EXPECT_GT(events, 10);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM message WHERE item_type IN (1, 2, 3) AND text IS NULL" + in_group), events);
  EXPECT_GT(count(db,
                  "SELECT COUNT(*) FROM message m WHERE item_type = 1 AND group_action_type IN (0, 1) AND "
                  "other_handle IN (SELECT handle_id FROM chat_handle_join j JOIN chat_message_join cm ON "
                  "cm.chat_id = j.chat_id WHERE cm.message_id = m.ROWID)"),
            0);
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM message m WHERE item_type = 1 AND other_handle NOT IN (SELECT handle_id "
                  "FROM chat_handle_join j JOIN chat_message_join cm ON cm.chat_id = j.chat_id WHERE "
                  "cm.message_id = m.ROWID)"),
            0);
  EXPECT_GT(count(db,
                  "SELECT COUNT(*) FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID JOIN chat c "
                  "ON c.ROWID = j.chat_id WHERE item_type = 2 AND group_title = c.display_name AND "
                  "group_title != ''"),
            0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM message WHERE item_type = 3 AND is_from_me = 0"), 0);

  // Unsent: no text, an edit date, `rp` in the summary; edited: the final
  // text, `ec` in the summary.
  auto stmt = db.prepare("SELECT text, message_summary_info FROM message WHERE date_edited != 0");
  ASSERT_TRUE(stmt.ok());
  int unsent = 0, edited = 0;
  while (stmt.value().step() == base::Step::row) {
    const std::string_view summary = stmt.value().blob(1).value_or("");
    if (stmt.value().text(0)) {
      edited += 1;
      EXPECT_TRUE(plist_has_key(summary, "ec")) << edited;
    } else {
      unsent += 1;
      EXPECT_TRUE(plist_has_key(summary, "rp")) << unsent;
    }
  }
  EXPECT_GT(unsent, 10);
  EXPECT_GT(edited, unsent);
  EXPECT_LT(edited + unsent, rows / 20);
}

TEST(DemoHome, RealShapeKeepsBodiesInTypedstreams) {
  TempHome home;
  ASSERT_EQ(generate(home.path(), {"--seed", "5", "--real-shape"}), "");
  auto opened = base::Database::open_readonly(home.messages_db().string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  const base::Database& db = opened.value();

  auto stmt = db.prepare("SELECT text, attributedBody, item_type, date_edited FROM message");
  ASSERT_TRUE(stmt.ok());
  int archived_only = 0, bodiless = 0, rows = 0;
  while (stmt.value().step() == base::Step::row) {
    ++rows;
    auto blob = stmt.value().blob(1);
    if (!blob) {
      // Only events and unsent messages have no body.
      ++bodiless;
      EXPECT_FALSE(stmt.value().text(0).has_value()) << "row " << rows;
      EXPECT_TRUE(stmt.value().integer(2).value_or(0) != 0 || stmt.value().integer(3).value_or(0) != 0) << rows;
      continue;
    }
    auto archived = typedstream_text(*blob);
    ASSERT_TRUE(archived.has_value()) << "row " << rows;
    if (auto text = stmt.value().text(0)) {
      EXPECT_EQ(*archived, *text);
    } else {
      ++archived_only;
      EXPECT_FALSE(archived->empty());
    }
  }
  EXPECT_EQ(rows, 20000);
  EXPECT_GT(archived_only, rows / 5);
  EXPECT_LT(bodiless, rows / 50);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM message WHERE text = '\uFFFC' AND cache_has_attachments = 1"), 0);
}

// Ten years reach back into the seconds era; in any zone each listed year
// counts what its review counts, and together they hold every message.
// What a review counts of a demo store, written out apart from the product:
// reactions, events and unsent messages (no text left, edited) are not messages.
constexpr const char* kCountsAsMessage =
    "COALESCE(associated_message_type, 0) = 0 AND COALESCE(item_type, 0) = 0 AND "
    "NOT (date_edited > 0 AND COALESCE(text, '') = '')";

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
    auto opened = base::Database::open_readonly(home.messages_db().string());
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(total, count(opened.value(), std::string("SELECT COUNT(*) FROM message WHERE ") + kCountsAsMessage));
  }
}

// The review of the busy year shows everything the history is meant to hold.
TEST(DemoHome, AnalysisFindsALifeInIt) {
  ScopedTimeZone tz("America/New_York");
  TempHome home;
  ASSERT_EQ(generate(home.path(), {"--seed", "7"}), "");

  auto result = analyze_messages(2024);
  ASSERT_TRUE(result.ok()) << result.error();
  const BloomedStats& stats = result.value();

  auto opened = base::Database::open_readonly(home.messages_db().string());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(stats.totalMessages,
            count(opened.value(),
                  std::string("SELECT COUNT(*) FROM message WHERE strftime('%Y', date / 1000000000 + 978307200, "
                              "'unixepoch', 'localtime') = '2024' AND ") +
                      kCountsAsMessage));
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
