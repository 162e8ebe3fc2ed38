// Every statement the analysis runs costs at most a linear pass over what it
// reads, whatever plan SQLite picks: on stores without planner statistics,
// with statistics from when the store was small and with fresh ones, a
// conversation gone quiet that doubles in size must not make any statement
// do more than about twice the extra work, and no correlated subquery may run
// once per join row. Nothing here is timed: SQLite's own count of virtual
// machine steps tells the work, the same on every machine.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analyze.h"
#include "base/message_rows.h"
#include "base/sqlite_db.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

namespace fs = std::filesystem;
using fixture::apple_seconds_utc;
using fixture::ScopedTimeZone;
using fixture::SqliteFile;
using fixture::TempHome;
using fixture::to_nanos;

enum class Schema { real, bare };  // every index of a real store, or the five tables alone
enum class Stats { none, stale, fresh };
enum class Quiet { group, one_to_one };  // the conversation gone quiet

enum class GroupIds { every, groups_only };  // as current Macs write them, or as older ones did

std::string name_of(Schema schema, Stats stats, Quiet quiet, GroupIds ids) {
  return std::string(schema == Schema::real ? "real schema" : "bare tables") + ", " +
         (stats == Stats::none    ? "no statistics"
          : stats == Stats::stale ? "stale statistics"
                                  : "fresh statistics") +
         ", quiet " + (quiet == Quiet::group ? "group" : "one-to-one") +
         (ids == GroupIds::every ? ", group ids on every conversation" : ", group ids on groups only");
}

// The real schema's tables and indexes, without the triggers (they only
// act on writes).
void create_real_schema(SqliteFile& db) {
  const support::SchemaParts schema = support::split_schema(support::kMessagesSchema);
  for (const std::string& sql : schema.tables) db.exec(sql);
  for (const std::string& sql : schema.indexes) db.exec(sql);
}

// A store of 36 conversations, each with a group_id as current Macs write
// them (or only the groups, as older Macs did), 3,000 messages from 2023 to 2026 plus a few of the last days, and one
// conversation of `quiet_messages` that ended in 2022. Stale statistics are
// taken after the first 500 messages.
void build_store(const fs::path& path, Schema schema, Stats stats, Quiet quiet, GroupIds ids, int quiet_messages) {
  SqliteFile db(path);
  db.exec("BEGIN");
  if (schema == Schema::real) {
    create_real_schema(db);
  } else {
    db.exec(
        "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT, service TEXT);"
        "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, "
        "handle_id INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, date INTEGER);"
        "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, chat_identifier TEXT, "
        "display_name TEXT, group_id TEXT);"
        "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);"
        "CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);");
  }
  // Handles 1..40; chats 1..6 are groups of four, 7..36 one-to-one with
  // handles 1..30, 37 the quiet one.
  db.exec(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 40) "
      "INSERT INTO handle (ROWID, id, service) SELECT i, '+1555010' || (1000 + i), 'iMessage' FROM k;"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 36) "
      "INSERT INTO chat (ROWID, guid, chat_identifier, display_name, group_id) SELECT i, 'chat-guid-' || i, "
      "CASE WHEN i <= 6 THEN 'chat' || (100 + i) ELSE '+1555010' || (1000 + i - 6) END, "
      "CASE WHEN i <= 3 THEN 'Group ' || i END, CASE WHEN i <= 6 OR " +
      std::string(ids == GroupIds::every ? "1" : "0") +
      " THEN 'group-' || i END FROM k;"
      "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 23) "
      "INSERT INTO chat_handle_join (chat_id, handle_id) SELECT 1 + i / 4, 1 + (i * 7) % 40 FROM k;"
      "WITH RECURSIVE k(i) AS (SELECT 7 UNION ALL SELECT i + 1 FROM k WHERE i < 36) "
      "INSERT INTO chat_handle_join (chat_id, handle_id) SELECT i, i - 6 FROM k;");
  if (quiet == Quiet::group) {
    db.exec(
        "INSERT INTO chat (ROWID, guid, chat_identifier, display_name, group_id) "
        "VALUES (37, 'chat-guid-37', 'chat999', NULL, 'group-37');"
        "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (37, 31), (37, 32), (37, 33), (37, 34);");
  } else {
    db.exec(
        "INSERT INTO chat (ROWID, guid, chat_identifier, display_name, group_id) "
        "VALUES (37, 'chat-guid-37', '+15550101035', NULL, 'group-37');"
        "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (37, 35);");
  }
  // A real store marks each conversation's kind.
  if (schema == Schema::real)
    db.exec("UPDATE chat SET style = CASE WHEN chat_identifier LIKE 'chat%' THEN 43 ELSE 45 END");

  // Message i of the 3,000 falls in chat 1 + i % 36, a little over half a
  // day after message i - 1; the user sends every third.
  const std::int64_t start = to_nanos(apple_seconds_utc(2023, 1, 1));
  const std::int64_t step = (to_nanos(apple_seconds_utc(2026, 6, 1)) - start) / 3000;
  const std::int64_t now = to_nanos(static_cast<std::int64_t>(std::time(nullptr)) - base::kAppleEpochOffset);
  // Messages from..to-1 of a run; `chat` and `date` are SQL in terms of i.
  auto add_messages = [&](const std::string& guid, int from, int to, const std::string& chat, const std::string& date) {
    const std::string count = "WITH RECURSIVE k(i) AS (SELECT " + std::to_string(from) +
                              " UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(to - 1) + ") ";
    const std::string first = "(SELECT COALESCE(MAX(ROWID), 0) FROM message)";
    db.exec(count + "INSERT INTO message (ROWID, guid, text, handle_id, is_from_me, date) SELECT " + first +
            " + 1 + i - " + std::to_string(from) + ", '" + guid + "' || i, 'hello', CASE WHEN (" + chat +
            ") > 6 THEN (" + chat + ") - 6 ELSE 1 + i % 40 END, i % 3 = 0, " + date + " FROM k;");
    db.exec(count + "INSERT INTO chat_message_join (chat_id, message_id) SELECT " + chat + ", " + first + " - " +
            std::to_string(to - 1) + " + i FROM k;");
  };
  const std::string base_date = std::to_string(start) + " + i * " + std::to_string(step);
  add_messages("base-", 0, 500, "1 + i % 36", base_date);
  if (stats == Stats::stale) db.exec("ANALYZE");
  add_messages("base-", 500, 3000, "1 + i % 36", base_date);
  // The last days, in a group and in a one-to-one conversation.
  add_messages("recent-", 0, 40, "CASE WHEN i % 2 = 0 THEN 2 ELSE 8 END",
               std::to_string(now) + " - (i + 1) * 3600000000000");
  add_messages("quiet-", 0, quiet_messages, "37",
               std::to_string(to_nanos(apple_seconds_utc(2022, 1, 1))) + " + i * 600000000000");
  if (stats == Stats::fresh) db.exec("ANALYZE");
  db.exec("COMMIT");
}

// Per statement text, the virtual machine steps of every run of it in this
// process while the recorder lives (statements are keyed by their SQL, so
// the several runs of one text add up).
class StepRecorder {
 public:
  StepRecorder() {
    s_steps.clear();
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StepRecorder::install));
  }
  ~StepRecorder() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StepRecorder::install)); }
  StepRecorder(const StepRecorder&) = delete;
  StepRecorder& operator=(const StepRecorder&) = delete;

  std::map<std::string, std::int64_t> take() { return std::exchange(s_steps, {}); }

 private:
  static int install(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &StepRecorder::on_profile, nullptr);
    return SQLITE_OK;
  }
  // Called when a statement finishes or is reset; reading the counter
  // resets it, so a statement stepped again is not counted twice.
  static int on_profile(unsigned, void*, void* statement, void*) {
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    s_steps[sqlite3_sql(stmt)] += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
    return 0;
  }
  static inline std::map<std::string, std::int64_t> s_steps;
};

struct PlanLine {
  int id, parent;
  std::string detail;
};

std::vector<PlanLine> query_plan(const fs::path& path, const std::string& sql) {
  std::vector<PlanLine> lines;
  auto opened = base::Database::open_readonly(path.string());
  if (!opened) ADD_FAILURE() << opened.error();
  if (!opened) return lines;
  // The statements call the function the product's probe gives its connections.
  EXPECT_TRUE(base::probe_message_rows(opened.value()).ok());
  sqlite3* db = opened.value().handle();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      lines.push_back({sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1),
                       reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))});
    }
  }
  sqlite3_finalize(stmt);
  EXPECT_FALSE(lines.empty()) << sql;
  return lines;
}

// A correlated subquery of the outer statement runs once per row of the
// loop it is coded in. It may come only after every loop of the join and
// after the sort that groups its rows: then it runs once per group.
std::string per_join_row_subquery(const std::vector<PlanLine>& plan) {
  std::size_t last_loop = 0, group_sort = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].parent != 0) continue;
    const std::string& d = plan[i].detail;
    if (d.rfind("SCAN ", 0) == 0 || d.rfind("SEARCH ", 0) == 0) last_loop = i;
    if (d == "USE TEMP B-TREE FOR GROUP BY") group_sort = i;
  }
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].parent == 0 && plan[i].detail.rfind("CORRELATED ", 0) == 0 && (i < last_loop || i < group_sort)) {
      return plan[i].detail;
    }
  }
  return "";
}

std::string plan_text(const std::vector<PlanLine>& plan) {
  std::string text;
  for (const PlanLine& line : plan) text += "\n  " + std::to_string(line.parent) + " " + line.detail;
  return text;
}

// One store schema and one state of its statistics per test, so that CTest
// spreads the six over its jobs.
class QueryPlans : public ::testing::TestWithParam<std::tuple<Schema, Stats>> {};

TEST_P(QueryPlans, EveryStatementStaysLinearWhenAQuietConversationDoubles) {
  ScopedTimeZone tz("UTC");
  const auto [schema, stats] = GetParam();
  for (auto [quiet, ids] : {std::pair{Quiet::group, GroupIds::every}, std::pair{Quiet::one_to_one, GroupIds::every},
                            std::pair{Quiet::group, GroupIds::groups_only}}) {
    SCOPED_TRACE(name_of(schema, stats, quiet, ids));
    // Each way of reading the year on its own: which one a store gets
    // depends on its size.
    for (YearRead read : {YearRead::date_order, YearRead::table_pass}) {
      SCOPED_TRACE(read == YearRead::table_pass ? "table pass" : "date order");
      // Steps per statement with the quiet conversation at 1,000, 2,000
      // and 4,000 messages.
      std::vector<std::map<std::string, std::int64_t>> runs;
      for (int size : {1000, 2000, 4000}) {
        TempHome home;
        build_store(home.messages_db(), schema, stats, quiet, ids, size);
        std::string narrow_json;
        {
          StepRecorder recorder;
          auto narrow = analyze_messages(2025, ReadOptions{.year_read = read});
          ASSERT_TRUE(narrow.ok()) << narrow.error();
          runs.push_back(recorder.take());
          narrow_json = to_json(narrow.value());
          // Where the store marks each conversation's kind, a one-to-one
          // conversation is never buried, group id or not.
          const auto& graveyard = narrow.value().groupChatInsights.graveyard;
          if (schema == Schema::real && quiet == Quiet::one_to_one) {
            EXPECT_FALSE(graveyard.has_value());
          } else {
            ASSERT_TRUE(graveyard.has_value());
            EXPECT_EQ(graveyard->totalMessages, size);
          }
        }
        auto full = analyze_messages(2025, kFullReads);
        ASSERT_TRUE(full.ok()) << full.error();
        EXPECT_EQ(narrow_json, to_json(full.value())) << size;
        for (const auto& [sql, steps] : runs.back()) {
          // The schema probes' pragmas run statements of their own, which have no plan to show.
          if (sql.rfind("PRAGMA ", 0) == 0) continue;
          const std::vector<PlanLine> plan = query_plan(home.messages_db(), sql);
          EXPECT_EQ(per_join_row_subquery(plan), "") << sql << plan_text(plan);
        }
      }
      // Linear work grows by 2,000 messages' worth from 2,000 to 4,000 and
      // by 1,000 messages' worth from 1,000 to 2,000: twice as much. A
      // count per join row would make it four times as much.
      for (const auto& [sql, steps] : runs[2]) {
        const std::int64_t small = runs[0][sql], middle = runs[1][sql];
        const std::int64_t first = middle - small, second = steps - middle;
        EXPECT_LE(second, first * 5 / 2 + 100)
            << sql << "\n  steps at 1,000 / 2,000 / 4,000: " << small << " / " << middle << " / " << steps;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StoresAndStatistics, QueryPlans,
                         ::testing::Combine(::testing::Values(Schema::real, Schema::bare),
                                            ::testing::Values(Stats::none, Stats::stale, Stats::fresh)),
                         [](const ::testing::TestParamInfo<std::tuple<Schema, Stats>>& info) {
                           const Stats stats = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param) == Schema::real ? "RealSchema" : "BareTables") +
                                  (stats == Stats::none    ? "NoStatistics"
                                   : stats == Stats::stale ? "StaleStatistics"
                                                           : "FreshStatistics");
                         });

}  // namespace
}  // namespace chatbloomed::analysis
