// The year analysis over arbitrary store contents. Each input builds a small
// Messages store: any storage class in any column, dates as INTEGER, REAL,
// TEXT or BLOB and at the int64 ends, handle ids that point nowhere, chats
// without members, the body and reaction columns present or not, typed or
// untyped columns, with or without the date index, with or without the join
// indexes of a real store (which let the narrowed group queries run), with
// planner statistics missing, stale or fresh, and optionally enough copies
// of the rows to reach the award and graveyard thresholds. Two years
// are analysed in one of several time zones, each both by reading every
// message and by the narrowed reads (through the date index, and in one
// pass over the table); the two records must be identical and
// must hold together. The local clock is checked against localtime_r on
// every date of the store, and the counts against the scan's rules written
// out plainly. An input that begins with SQLite's file header is the store
// file itself, damaged as the fuzzer likes: then the access check and the
// analysis may give any of their defined answers, and a record that comes
// back must hold together.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "analysis/people.h"
#include "app/access_check.h"
#include "base/messages_time.h"
#include "base/unicode_text.h"
#include "contacts/contacts.h"
#include "fuzz_support.h"

namespace chatbloomed::fuzz {
namespace {

namespace fs = std::filesystem;
using fixture::Value;

// Zones with half- and quarter-hour offsets, half-hour daylight saving, the
// largest offsets either way, and local mean times of the 1930s.
constexpr const char* kZones[] = {"UTC",
                                  "America/Los_Angeles",
                                  "Pacific/Kiritimati",
                                  "Pacific/Pago_Pago",
                                  "Asia/Kathmandu",
                                  "Australia/Lord_Howe",
                                  "America/St_Johns",
                                  "Europe/Amsterdam"};

constexpr std::int32_t kOtherYears[] = {2024, 2026, 2001, 2000, 1970, 1969,      1937,      2293,
                                        2294, 1709, 1708, 0,    -1,   INT32_MAX, INT32_MIN, 33'658};

struct Shape {
  bool typed = false;
  bool body = false;
  bool reaction = false;
  bool date_index = false;
  bool bulk = false;
};

std::string message_columns(const Shape& shape) {
  std::string cols = "text, handle_id, is_from_me, date";
  if (shape.body) cols += ", attributedBody";
  if (shape.reaction) cols += ", associated_message_type";
  return cols;
}

void create_tables(fixture::SqliteFile& db, const Shape& shape) {
  auto type = [&](const char* t) { return shape.typed ? std::string(" ") + t : std::string(); };
  std::string message = "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text" + type("TEXT") +
                        ", handle_id" + type("INTEGER DEFAULT 0") + ", is_from_me" + type("INTEGER DEFAULT 0") +
                        ", date" + type("INTEGER");
  if (shape.body) message += ", attributedBody" + type("BLOB");
  if (shape.reaction) message += ", associated_message_type" + type("INTEGER DEFAULT 0");
  db.exec(message + ")");
  db.exec("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id" + type("TEXT") + ")");
  db.exec("CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, chat_identifier" + type("TEXT") +
          ", display_name" + type("TEXT") + ", group_id" + type("TEXT") + ")");
  db.exec("CREATE TABLE chat_message_join (chat_id" + type("INTEGER") + ", message_id" + type("INTEGER") + ")");
  db.exec("CREATE TABLE chat_handle_join (chat_id" + type("INTEGER") + ", handle_id" + type("INTEGER") + ")");
  if (shape.date_index) db.exec("CREATE INDEX message_idx_date ON message(date)");
}

// Mostly the small row ids that the other tables use, sometimes anything.
Value small_id(ByteReader& in) {
  std::uint8_t b = in.byte();
  if (b < 0xE0) return Value(std::int64_t{b % 10} - 1);
  return in.value();
}

Value chat_identifier(ByteReader& in) {
  switch (in.below(5)) {
    case 0:
      return Value("chat" + std::to_string(in.byte()));
    case 1:
      return Value(std::string("Chat") + static_cast<char>('0' + in.below(10)));
    case 2:
      return Value(std::string("+15550100") + std::to_string(10 + in.below(90)));
    default:
      return in.value();
  }
}

// Fills the store; returns the integer dates written, for the clock check.
std::vector<std::int64_t> fill(fixture::SqliteFile& db, const Shape& shape, ByteReader& in) {
  std::vector<std::int64_t> dates;
  db.exec("BEGIN");
  for (std::size_t n = in.below(8); n > 0; --n) {
    Value rowid = in.byte() < 0xF0 ? Value(static_cast<std::int64_t>(in.below(9))) : in.value();
    // ROWID takes integers only; anything else lets SQLite choose one.
    if (!std::holds_alternative<std::int64_t>(rowid)) rowid = nullptr;
    db.run("INSERT OR REPLACE INTO handle (ROWID, id) VALUES (?1, ?2)", {rowid, in.value()});
  }
  std::string columns = message_columns(shape);
  std::string placeholders = "?1, ?2, ?3, ?4";
  if (shape.body) placeholders += ", ?" + std::to_string(5);
  if (shape.reaction) placeholders += ", ?" + std::to_string(shape.body ? 6 : 5);
  const std::string insert = "INSERT INTO message (" + columns + ") VALUES (" + placeholders + ")";
  for (std::size_t n = in.below(48); n > 0; --n) {
    std::vector<Value> row;
    row.push_back(in.value());
    row.push_back(small_id(in));
    std::uint8_t from_me = in.byte();
    row.push_back(from_me < 0xF0 ? Value(std::int64_t{from_me % 3}) : in.value());
    row.push_back(in.value(/*dates=*/true));
    if (auto* date = std::get_if<std::int64_t>(&row.back())) dates.push_back(*date);
    if (shape.body) row.push_back(in.value());
    if (shape.reaction) {
      std::uint8_t b = in.byte();
      row.push_back(b < 0xC0 ? Value(std::int64_t{b % 4 == 0   ? 2000 + b % 8
                                                  : b % 4 == 1 ? 3000 + b % 8
                                                               : 0})
                             : in.value());
    }
    db.run(insert, row);
  }
  for (std::size_t n = in.below(5); n > 0; --n) {
    db.run("INSERT INTO chat (chat_identifier, display_name, group_id) VALUES (?1, ?2, ?3)",
           {chat_identifier(in), in.byte() < 0x80 ? Value(nullptr) : in.value(), in.value()});
  }
  for (std::size_t n = in.below(48); n > 0; --n) {
    db.run("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?1, ?2)", {small_id(in), small_id(in)});
  }
  for (std::size_t n = in.below(12); n > 0; --n) {
    db.run("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)", {small_id(in), small_id(in)});
  }
  // The join indexes and planner statistics come from a byte after the rows,
  // so that inputs written before they existed keep their meaning.
  const std::uint8_t layout = in.byte();
  if (layout & 1) {
    db.exec(
        "CREATE INDEX chat_message_join_idx_chat_id ON chat_message_join(chat_id);"
        "CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);"
        "CREATE INDEX chat_handle_join_idx_chat_id ON chat_handle_join(chat_id, handle_id)");
  }
  if (layout & 8) {
    // The real store's key on the join, which lets the group year query walk
    // conversations within the message read's ROWID span.
    db.exec("CREATE INDEX chat_message_join_pair ON chat_message_join(chat_id, message_id)");
  }
  const int statistics = (layout >> 1) & 3;  // 0 none, 1 stale, 2 and 3 fresh
  if (statistics == 1) db.exec("ANALYZE");
  if (shape.bulk) {
    // Eight copies of every message, all in the first chat: past the 50, 100
    // and 150 message thresholds of the group awards and the graveyard.
    for (int k = 0; k < 3; ++k) {
      db.exec("INSERT INTO message (" + columns + ") SELECT " + columns + " FROM message");
    }
    db.exec("INSERT INTO chat_message_join (chat_id, message_id) SELECT 1, ROWID FROM message");
  }
  if (statistics >= 2) db.exec("ANALYZE");
  db.exec("COMMIT");
  return dates;
}

std::string record_json(const analysis::BloomedStats& stats) {
  return to_json(stats);
}

// What every record must satisfy, whatever the store held.
void check_record(const analysis::BloomedStats& s, std::int32_t year) {
  const std::string json = record_json(s);
  FUZZ_CHECK(nlohmann::json::accept(json), json);
  FUZZ_CHECK(s.year == year, json);
  FUZZ_CHECK(s.totalMessagesSent >= 0 && s.totalMessagesReceived >= 0, json);
  FUZZ_CHECK(s.totalMessages == s.totalMessagesSent + s.totalMessagesReceived, json);
  std::int64_t by_hour = 0;
  for (const auto& [hour, count] : s.messagesByHour) {
    FUZZ_CHECK(hour >= 0 && hour < 24 && count > 0, json);
    by_hour += count;
  }
  FUZZ_CHECK(by_hour == s.totalMessages, json);
  FUZZ_CHECK(s.peakHour >= 0 && s.peakHour < 24, json);
  FUZZ_CHECK(s.messagesByHour.empty() ? s.peakHour == 0 : s.messagesByHour.count(s.peakHour) == 1, json);
  FUZZ_CHECK(s.topContacts.size() <= 10 && static_cast<std::int64_t>(s.topContacts.size()) <= s.uniqueContacts, json);
  std::int64_t contact_total = 0;
  std::int64_t previous = INT64_MAX;
  for (const auto& c : s.topContacts) {
    FUZZ_CHECK(c.totalMessages == c.messagesSent + c.messagesReceived && c.totalMessages > 0, json);
    FUZZ_CHECK(c.totalMessages <= previous, json);
    // Each gap needs a message before it of the same direction.
    FUZZ_CHECK(c.leftYouOnRead <= std::max<std::int64_t>(c.messagesSent - 1, 0), json);
    FUZZ_CHECK(c.youLeftOnRead <= std::max<std::int64_t>(c.messagesReceived - 1, 0), json);
    previous = c.totalMessages;
    contact_total += c.totalMessages;
  }
  FUZZ_CHECK(contact_total <= s.totalMessages, json);
  FUZZ_CHECK(s.timesLeftOnRead >= 0 && s.timesYouLeftOnRead >= 0 && s.doubleTextsSent >= 0, json);
  FUZZ_CHECK(s.leftOnReadKing.has_value() == (s.timesLeftOnRead > 0), json);
  FUZZ_CHECK(s.youGhostedMost.has_value() == (s.timesYouLeftOnRead > 0), json);
  FUZZ_CHECK(s.topContactPercentage >= 0.0 && s.topContactPercentage <= 100.0, json);
  FUZZ_CHECK(s.messagesPerDay == static_cast<double>(s.totalMessagesSent) / 365.0, json);
  const auto& g = s.groupChatInsights;
  FUZZ_CHECK(g.totalGroups >= 0 && g.totalGroupMessages >= 0, json);
  FUZZ_CHECK(g.mostActive.has_value() == (g.totalGroups > 0), json);
  for (const auto* award : {&g.mostActive, &g.yourTopGroup, &g.theCarrier, &g.theLurker, &g.graveyard}) {
    if (!*award) continue;
    const groups::GroupChatStats& a = **award;
    FUZZ_CHECK(a.totalMessages > 0 && a.yourMessages >= 0 && a.yourMessages <= a.totalMessages, json);
    FUZZ_CHECK(a.yourPercentage >= 0.0 && a.yourPercentage <= 100.0, json);
  }
}

// The cached local clock must agree with asking the C library every time,
// in date order and in store order.
void check_clock(std::vector<std::int64_t> dates) {
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::sort(dates.begin(), dates.end());
    base::LocalClock clock;
    for (std::int64_t date : dates) {
      std::int64_t unix_seconds = base::apple_date_seconds(date) + base::kAppleEpochOffset;
      auto cached = clock.at(unix_seconds);
      std::time_t t = static_cast<std::time_t>(unix_seconds);
      std::tm tm{};
      bool known = localtime_r(&t, &tm) != nullptr && std::int64_t{tm.tm_year} + 1900 <= INT32_MAX &&
                   std::int64_t{tm.tm_year} + 1900 >= INT32_MIN;
      std::string detail = "date " + std::to_string(date) + " TZ " + std::getenv("TZ");
      FUZZ_CHECK(cached.has_value() == known, detail);
      if (cached) FUZZ_CHECK(cached->year == tm.tm_year + 1900 && cached->hour == tm.tm_hour, detail);
    }
  }
}

// The message scan written out plainly from its rules, straight on SQLite
// and localtime_r, to compare the engine's counts with.
using HourTally = std::map<std::int32_t, std::int64_t>;
struct ReferenceCounts {
  std::int64_t sent = 0, received = 0, double_texts = 0;
  HourTally hours;
  // Per handle: sent, received, left you on read, you left on read.
  std::map<std::int64_t, std::array<std::int64_t, 4>> handles;
  // Whether each handle is a person of its own: no two share an address and
  // none is a short code or a business chat. Otherwise only the totals and
  // hours are compared.
  bool one_person_per_handle = true;
};

// Whether two of the store's handles are one person's, or one is nobody.
bool handles_join_or_drop(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM handle", -1, &stmt, nullptr);
  std::set<std::string> addresses;
  bool found = false;
  while (!found && sqlite3_step(stmt) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) continue;
    std::string id(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    if (!base::is_valid_utf8(id)) continue;
    const std::string phone = contacts::normalize_phone(id);
    const std::string key = id.find('@') != std::string::npos ? "@" + base::to_lower_full(id)
                            : phone.empty() || phone == "+"   ? "=" + id
                                                              : "#" + phone;
    found = analysis::is_service_address(id) || !addresses.insert(key).second;
  }
  sqlite3_finalize(stmt);
  return found;
}

ReferenceCounts reference_scan(const fs::path& path, std::int32_t year) {
  ReferenceCounts out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  out.one_person_per_handle = !handles_join_or_drop(db);
  // Reactions and their removals are nobody's messages.
  const bool reactions =
      sqlite3_prepare_v2(db, "SELECT associated_message_type FROM message", -1, &stmt, nullptr) == SQLITE_OK;
  sqlite3_finalize(stmt);
  const std::string rows = reactions ? " WHERE COALESCE(associated_message_type, 0) = 0" : "";
  sqlite3_prepare_v2(
      db, ("SELECT handle_id, is_from_me, date FROM message" + rows + " ORDER BY date ASC, ROWID ASC").c_str(), -1,
      &stmt, nullptr);
  auto integer = [&stmt](int column, std::int64_t fallback) {
    return sqlite3_column_type(stmt, column) == SQLITE_INTEGER ? sqlite3_column_int64(stmt, column) : fallback;
  };
  struct Last {
    bool sent;
    std::int64_t seconds;
  };
  std::map<std::int64_t, Last> last;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::int64_t date = integer(2, 0);
    if (date == 0) continue;
    std::int64_t seconds = date > 1'000'000'000'000 ? date / 1'000'000'000 : date;
    std::time_t unix_seconds = static_cast<std::time_t>(seconds + 978'307'200);
    std::tm tm{};
    if (!localtime_r(&unix_seconds, &tm) || std::int64_t{tm.tm_year} + 1900 != year) continue;
    bool sent = integer(1, 0) == 1;
    std::int64_t handle = integer(0, 0);
    ++out.hours[tm.tm_hour];
    ++(sent ? out.sent : out.received);
    if (handle <= 0) continue;
    auto& counts = out.handles[handle];
    ++counts[sent ? 0 : 1];
    if (auto it = last.find(handle); it != last.end()) {
      std::int64_t gap = seconds - it->second.seconds;
      if (it->second.sent && sent && gap > 86'400)
        ++counts[2];
      else if (it->second.sent && sent && gap >= 300 && gap <= 86'399)
        ++out.double_texts;
      else if (!it->second.sent && !sent && gap > 86'400)
        ++counts[3];
    }
    last[handle] = {sent, seconds};
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return out;
}

void check_against_reference(const analysis::BloomedStats& s, const ReferenceCounts& ref) {
  const std::string json = record_json(s);
  FUZZ_CHECK(s.totalMessagesSent == ref.sent && s.totalMessagesReceived == ref.received, json);
  const HourTally hours(s.messagesByHour.begin(), s.messagesByHour.end());
  FUZZ_CHECK(hours == ref.hours, json);
  if (!ref.one_person_per_handle) return;
  FUZZ_CHECK(s.doubleTextsSent == ref.double_texts, json);
  FUZZ_CHECK(s.uniqueContacts == static_cast<std::int64_t>(ref.handles.size()), json);
  std::int64_t left = 0, you_left = 0, most_left = 0, most_you_left = 0;
  std::multiset<std::array<std::int64_t, 4>> expected;
  for (const auto& [handle, counts] : ref.handles) {
    left += counts[2];
    you_left += counts[3];
    most_left = std::max(most_left, counts[2]);
    most_you_left = std::max(most_you_left, counts[3]);
    expected.insert(counts);
  }
  FUZZ_CHECK(s.timesLeftOnRead == left && s.timesYouLeftOnRead == you_left, json);
  FUZZ_CHECK(!s.leftOnReadKing || s.leftOnReadKing->count == most_left, json);
  FUZZ_CHECK(!s.youGhostedMost || s.youGhostedMost->count == most_you_left, json);
  // Which ten make the list is open only past ten handles.
  if (ref.handles.size() <= 10) {
    std::multiset<std::array<std::int64_t, 4>> listed;
    for (const auto& c : s.topContacts)
      listed.insert({c.messagesSent, c.messagesReceived, c.leftYouOnRead, c.youLeftOnRead});
    FUZZ_CHECK(listed == expected, json);
  }
}

}  // namespace
}  // namespace chatbloomed::fuzz

using namespace chatbloomed;
using namespace chatbloomed::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path store = fuzz_messages_db();
  remove_store(store);
  if (is_sqlite_file(std::string_view(reinterpret_cast<const char*>(data), size))) {
    write_file(store, data, size);
    const app::PermissionStatus status = app::check_permissions();
    bool known_reason = status.reason == "ok" || status.reason == "permission_denied" ||
                        status.reason.rfind("error: ", 0) == 0 || status.reason.rfind("query_error: ", 0) == 0 ||
                        status.reason.rfind("busy: ", 0) == 0 || status.reason.rfind("damaged: ", 0) == 0;
    FUZZ_CHECK(known_reason && status.has_access == (status.reason == "ok"), status.reason);
    for (analysis::ReadOptions options : {analysis::kFullReads, analysis::ReadOptions{}}) {
      auto result = analysis::analyze_messages(2025, options);
      if (result.ok()) check_record(result.value(), 2025);
    }
    return 0;
  }

  ByteReader in(data, size);
  std::uint8_t flags = in.byte();
  Shape shape{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0, (flags & 0x80) != 0};
  set_time_zone(kZones[(flags >> 4) & 7]);
  std::int32_t other_year = kOtherYears[in.below(std::size(kOtherYears))];

  std::vector<std::int64_t> dates;
  {
    fixture::SqliteFile db(store);
    db.exec("PRAGMA journal_mode=MEMORY");
    create_tables(db, shape);
    dates = fill(db, shape, in);
  }
  check_clock(dates);

  for (std::int32_t year : {2025, other_year}) {
    auto full = analysis::analyze_messages(year, analysis::kFullReads);
    FUZZ_CHECK(full.ok(), full.ok() ? "" : full.error());
    check_record(full.value(), year);
    check_against_reference(full.value(), reference_scan(store, year));
    const std::string a = record_json(full.value());
    // Both narrowed reads: through the date index and in one table pass.
    for (analysis::YearRead read : {analysis::YearRead::date_order, analysis::YearRead::table_pass}) {
      auto narrow = analysis::analyze_messages(year, analysis::ReadOptions{.year_read = read});
      FUZZ_CHECK(narrow.ok(), narrow.ok() ? "" : narrow.error());
      const std::string b = record_json(narrow.value());
      FUZZ_CHECK(a == b, "year " + std::to_string(year) + " read " + std::to_string(static_cast<int>(read)) +
                             "\nfull:   " + a + "\nnarrow: " + b);
    }
  }
  return 0;
}
