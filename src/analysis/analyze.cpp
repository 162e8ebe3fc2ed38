#include "analysis/analyze.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/messages_store.h"
#include "analysis/text_tallies.h"
#include "analysis/typedstream.h"
#include "base/messages_time.h"
#include "base/sqlite_db.h"
#include "base/unicode_text.h"
#include "contacts/contacts.h"
#include "groups/group_chats.h"

namespace chatbloomed::analysis {
namespace {

constexpr std::int64_t kDay = base::kSecondsPerDay;
constexpr std::int64_t kDoubleTextMin = 300;

// Everything the scan keeps per conversation partner: the year's counts and
// only the latest message, so memory follows the number of handles.
struct HandleState {
  std::int64_t sent = 0;
  std::int64_t received = 0;
  std::int64_t left_you = 0;
  std::int64_t you_left = 0;
  std::int64_t last_seconds = 0;
  bool has_last = false;
  bool last_sent = false;
};

struct Scan {
  std::unordered_map<std::int64_t, HandleState> handles;
  std::array<std::int64_t, 24> hours{};
  std::int64_t sent = 0;
  std::int64_t received = 0;
  std::int64_t double_texts = 0;
  // The ROWIDs of every row read, whatever its date; set only when the rows
  // read hold every message the group year query counts.
  std::optional<groups::YearMessageSpan> span;
};

// The optional columns that newer stores carry and that change what counts as
// the user's own words.
struct MessageColumns {
  bool attributed_body = false;
  bool reaction_type = false;

  std::string select() const {
    std::string sql = "SELECT text, handle_id, is_from_me, date";
    sql += attributed_body ? ", attributedBody" : ", NULL";
    sql += reaction_type ? ", associated_message_type" : ", NULL";
    return sql + ", ROWID FROM message";
  }
};

enum Column { kText = 0, kHandle = 1, kFromMe = 2, kDate = 3, kBody = 4, kReaction = 5, kRowid = 6 };

// Same-instant messages come in row order, so that every way of reading the
// store sees them in one order.
constexpr std::string_view kOrder = " ORDER BY date ASC, ROWID ASC";

// The statements that read the year's messages, to be stepped one after the
// other. Narrowed, they read only dates whose local time can fall in the
// year: the UTC year widened by three days covers every zone offset. Seconds
// and nanoseconds are separate ranges of the one `date` column, and every
// seconds value sorts below every nanoseconds value, so two ordered range
// scans in a row give the rows in the same order as one ordered scan of all.
// The per-row year test stays, so the ranges only need to hold the year.
base::Result<std::vector<base::Statement>> message_statements(const base::Database& db, std::int32_t year,
                                                          bool narrow) {
  auto attributed_body = db.table_has_column("message", "attributedBody");
  if (!attributed_body) return base::failure(attributed_body.error());
  auto reaction_type = db.table_has_column("message", "associated_message_type");
  if (!reaction_type) return base::failure(reaction_type.error());
  const MessageColumns columns{attributed_body.value(), reaction_type.value()};
  std::vector<base::Statement> out;
  auto add = [&](const std::string& where, std::initializer_list<std::int64_t> bounds) -> std::optional<std::string> {
    auto stmt = db.prepare(columns.select() + where + std::string(kOrder), bounds);
    if (!stmt) return stmt.error();
    out.push_back(std::move(stmt.value()));
    return std::nullopt;
  };

  std::optional<std::string> error;
  if (!narrow) {
    error = add("", {});
  } else {
    const base::DateRanges r = base::local_year_date_ranges(year, base::kZoneOffsetMargin);
    const std::int64_t lo = r.seconds_from, seconds_to = r.seconds_to, nanos_from = r.nanos_from,
                       nanos_to = r.nanos_to;
    auto date_index = db.has_index_on("message", "date");
    if (!date_index) return base::failure(date_index.error());
    if (date_index.value()) {
      if (lo <= seconds_to) error = add(" WHERE date >= ?1 AND date <= ?2", {lo, seconds_to});
      if (!error && nanos_from <= nanos_to) error = add(" WHERE date >= ?1 AND date <= ?2", {nanos_from, nanos_to});
    } else {
      // Without the index each range would scan the whole table; one scan
      // that keeps both is cheaper.
      error = add(" WHERE (date >= ?1 AND date <= ?2) OR (date >= ?3 AND date <= ?4)",
                  {lo, seconds_to, nanos_from, nanos_to});
    }
  }
  if (error) return base::failure(*error);
  return out;
}

// Whether the statements read every message whose date lies in the year's
// UTC window as nanoseconds, which is what the group year query counts. Near
// 2001 that window reaches down into the values read as seconds, which the
// narrowed reads leave out.
bool reads_utc_window(std::int32_t year, bool narrow) {
  if (!narrow) return true;
  const base::DateRanges ranges = base::local_year_date_ranges(year, base::kZoneOffsetMargin);
  const base::NanosecondWindow window = base::utc_year_window(year);
  return ranges.nanos_from <= window.start && window.end - 1 <= ranges.nanos_to;
}

void count_message(Scan& scan, std::int64_t handle, bool from_me, std::int64_t seconds) {
  if (from_me) {
    ++scan.sent;
  } else {
    ++scan.received;
  }
  if (handle <= 0) return;
  HandleState& h = scan.handles[handle];
  ++(from_me ? h.sent : h.received);
  if (h.has_last) {
    std::int64_t gap = seconds - h.last_seconds;
    if (h.last_sent && from_me) {
      if (gap > kDay) {
        ++h.left_you;
      } else if (gap >= kDoubleTextMin && gap < kDay) {
        ++scan.double_texts;
      }
    } else if (!h.last_sent && !from_me && gap > kDay) {
      ++h.you_left;
    }
  }
  h.has_last = true;
  h.last_sent = from_me;
  h.last_seconds = seconds;
}

// The text of a sent row that belongs in the tallies, if any: the `text`
// column when it is valid UTF-8 and not empty, else the archived body. A
// reaction quotes someone else's message and is never the user's words.
std::optional<std::string_view> sent_text(const base::Statement& row) {
  if (auto reaction = row.integer(kReaction); reaction && *reaction >= 2000 && *reaction <= 3999) return std::nullopt;
  auto text = row.text(kText);
  if (text && !base::is_valid_utf8(*text)) text.reset();
  if (text && !text->empty()) return text;
  if (auto body = row.blob(kBody)) {
    if (auto decoded = typedstream_text(*body)) return decoded;
  }
  return text;
}

using Addresses = std::unordered_map<std::int64_t, std::string>;

std::string identifier_of(const Addresses& addresses, std::int64_t handle) {
  auto it = addresses.find(handle);
  return it == addresses.end() ? std::string("Unknown") : it->second;
}

// Each handle's address (phone number or email), where it is valid text.
base::Result<Addresses> read_addresses(const base::Database& db) {
  auto handles = db.prepare("SELECT ROWID, id FROM handle");
  if (!handles) return base::failure(handles.error());
  Addresses addresses;
  auto& stmt = handles.value();
  while (stmt.step() == base::Step::row) {
    auto rowid = stmt.integer(0);
    auto id = stmt.text(1);
    if (rowid && id && base::is_valid_utf8(*id)) addresses.insert_or_assign(*rowid, std::string(*id));
  }
  return addresses;
}

// Counts every message of the local calendar `year`, and adds the texts the
// user sent to `tallies`. The error is SQLite's message.
base::Result<Scan> scan_year(const base::Database& db, std::int32_t year, bool narrow, TextTallies& tallies) {
  auto statements = message_statements(db, year, narrow);
  if (!statements) return base::failure(statements.error());

  Scan scan;
  groups::YearMessageSpan span{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), 0};
  base::LocalClock clock;
  for (auto& row : statements.value()) {
    for (;;) {
      base::Step step = row.step();
      if (step == base::Step::done) break;
      if (step == base::Step::error) return base::failure(row.error_message());
      const std::int64_t rowid = row.integer(kRowid).value_or(0);
      span.first_rowid = std::min(span.first_rowid, rowid);
      span.last_rowid = std::max(span.last_rowid, rowid);
      ++span.messages;

      const std::optional<std::int64_t> date = row.integer(kDate);
      auto local = clock.at_message_date(date);
      if (!local || local->year != year) continue;
      const std::int64_t seconds = base::apple_date_seconds(*date);

      bool from_me = row.integer(kFromMe) == 1;
      ++scan.hours[static_cast<std::size_t>(local->hour)];
      count_message(scan, row.integer(kHandle).value_or(0), from_me, seconds);
      if (from_me) {
        if (auto text = sent_text(row)) tallies.add(*text);
      }
    }
  }
  if (reads_utc_window(year, narrow)) scan.span = span;
  return scan;
}

// The ten partners with the most messages, in both directions; ties keep
// the order of scan.handles.
std::vector<ContactStats> top_contacts(const Scan& scan, const Addresses& addresses,
                                       const contacts::ContactNameMap& names) {
  std::vector<ContactStats> top;
  top.reserve(scan.handles.size());
  for (const auto& [handle, h] : scan.handles) {
    std::string identifier = identifier_of(addresses, handle);
    std::string display = contacts::lookup_contact_name(identifier, names);
    top.push_back(ContactStats{std::move(identifier), std::move(display), h.sent, h.received, h.sent + h.received,
                               h.left_you, h.you_left});
  }
  std::stable_sort(top.begin(), top.end(),
                   [](const ContactStats& a, const ContactStats& b) { return a.totalMessages > b.totalMessages; });
  if (top.size() > 10) top.resize(10);
  return top;
}

// The partner with the highest nonzero `field`; of a tie, the first in
// scan.handles.
std::optional<SimpleContact> most(const Scan& scan, std::int64_t HandleState::*field, const Addresses& addresses,
                                  const contacts::ContactNameMap& names) {
  const std::pair<const std::int64_t, HandleState>* best = nullptr;
  for (const auto& entry : scan.handles) {
    if (entry.second.*field > 0 && (!best || entry.second.*field > best->second.*field)) best = &entry;
  }
  if (!best) return std::nullopt;
  return SimpleContact{contacts::lookup_contact_name(identifier_of(addresses, best->first), names),
                       best->second.*field};
}

// messagesByHour holds the hours with messages; the peak is the earliest of
// the busiest.
void add_hours(BloomedStats& stats, const Scan& scan) {
  std::int64_t peak_count = 0;
  for (std::int32_t hour = 0; hour < 24; ++hour) {
    std::int64_t count = scan.hours[static_cast<std::size_t>(hour)];
    if (count == 0) continue;
    stats.messagesByHour.emplace(hour, count);
    if (count > peak_count) {
      peak_count = count;
      stats.peakHour = hour;
    }
  }
}

// The record's message-scan part: everything but the group section.
BloomedStats message_record(std::int32_t year, const Scan& scan, const TextTallies& tallies,
                            const Addresses& addresses, const contacts::ContactNameMap& names) {
  BloomedStats stats;
  stats.year = year;
  stats.topContacts = top_contacts(scan, addresses, names);
  stats.leftOnReadKing = most(scan, &HandleState::left_you, addresses, names);
  stats.youGhostedMost = most(scan, &HandleState::you_left, addresses, names);

  stats.topEmojis = tallies.top_emojis();
  stats.topWords = tallies.top_words();
  stats.totalEmojis = tallies.total_emojis();

  add_hours(stats, scan);
  stats.totalMessagesSent = scan.sent;
  stats.totalMessagesReceived = scan.received;
  stats.totalMessages = scan.sent + scan.received;
  for (const auto& [handle, h] : scan.handles) {
    stats.timesLeftOnRead += h.left_you;
    stats.timesYouLeftOnRead += h.you_left;
  }
  if (stats.totalMessages > 0 && !stats.topContacts.empty()) {
    stats.topContactPercentage =
        static_cast<double>(stats.topContacts.front().totalMessages) / static_cast<double>(stats.totalMessages) * 100.0;
  }
  stats.doubleTextsSent = scan.double_texts;
  stats.messagesPerDay = static_cast<double>(stats.totalMessagesSent) / 365.0;
  stats.uniqueContacts = static_cast<std::int64_t>(scan.handles.size());
  return stats;
}

}  // namespace

base::Result<BloomedStats> analyze_messages(std::int32_t year) { return analyze_messages(year, ReadOptions{}); }

base::Result<BloomedStats> analyze_messages(std::int32_t year, const ReadOptions& options) {
  auto mac = this_mac_source();
  if (!mac) return base::failure(mac.error());
  return analyze_messages(year, mac.value(), options);
}

base::Result<BloomedStats> analyze_messages(std::int32_t year, const sources::Source& source,
                                            const ReadOptions& options) {
  auto opened = open_messages_store(source);
  if (!opened) return base::failure(opened.error());
  const base::Database& db = opened.value();

  auto addresses = read_addresses(db);
  if (!addresses) return base::failure(addresses.error());
  const contacts::ContactNameMap names = contacts::load_contact_names(source);
  TextTallies tallies;
  auto scan = scan_year(db, year, options.narrow_messages, tallies);
  if (!scan) return base::failure(scan.error());

  BloomedStats stats = message_record(year, scan.value(), tallies, addresses.value(), names);
  stats.groupChatInsights = groups::analyze_group_chats(db, year, names, options.narrow_groups, scan.value().span);
  return stats;
}

}  // namespace chatbloomed::analysis
