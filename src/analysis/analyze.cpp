#include "analysis/analyze.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/messages_store.h"
#include "analysis/people.h"
#include "analysis/text_tallies.h"
#include "analysis/typedstream.h"
#include "analysis/years.h"
#include "base/message_rows.h"
#include "base/messages_time.h"
#include "base/sqlite_db.h"
#include "base/unicode_text.h"
#include "contacts/contacts.h"
#include "groups/group_chats.h"

namespace chatbloomed::analysis {
namespace {

constexpr std::int64_t kDaySeconds = base::kSecondsPerDay;
constexpr std::int64_t kDoubleTextMinSeconds = 300;
// A message after this long without any between two people starts a new
// conversation.
constexpr std::int64_t kConversationGapSeconds = 8 * 3600;
constexpr std::int64_t kFirstReaction = 2000, kEmojiReaction = 2006;
constexpr std::size_t kRepliesForFastest = 5;

// Reply delays in whole seconds, at most a day each: four bytes a reply.
// Only the median is asked for, so once the year has been read (`settle`)
// the two middle delays are put in place, which costs less than sorting.
class Delays {
 public:
  void add(std::int64_t seconds) { m_seconds.push_back(static_cast<std::uint32_t>(seconds)); }
  std::int64_t total() const { return static_cast<std::int64_t>(m_seconds.size()); }
  void settle() {
    if (m_seconds.empty()) return;
    const auto high = m_seconds.begin() + static_cast<std::ptrdiff_t>(m_seconds.size() / 2);
    std::nth_element(m_seconds.begin(), high, m_seconds.end());
    // Of an even count the lower middle is the largest delay below it.
    if (m_seconds.size() % 2 == 0) std::iter_swap(high - 1, std::max_element(m_seconds.begin(), high));
  }
  // The median in minutes to one decimal, once settled; of an even count,
  // the mean of the two middle delays. 0.0 when there is none.
  double median_minutes() const {
    if (m_seconds.empty()) return 0.0;
    const std::size_t low = (m_seconds.size() - 1) / 2, high = m_seconds.size() / 2;
    // Tenths of a minute are 6 s, of the sum of two delays 12 s; halves round up.
    return static_cast<double>((std::int64_t{m_seconds[low]} + m_seconds[high] + 6) / 12) / 10.0;
  }

 private:
  std::vector<std::uint32_t> m_seconds;
};

// Local days as numbers from days_from_civil.
struct DayRun {
  std::int64_t first = 0;
  std::int64_t length = 0;
};

// Everything the scan keeps per person: the year's counts and only the
// latest message, so memory follows the number of handles.
struct PersonState {
  std::int64_t sent = 0;
  std::int64_t received = 0;
  std::int64_t left_you = 0;
  std::int64_t you_left = 0;
  std::int64_t last_seconds = 0;
  bool has_last = false;
  bool last_sent = false;
  // Conversations this person started.
  std::int64_t started = 0;
  Delays replies;
  // The run of consecutive days up to the latest message, and the longest.
  DayRun streak;
  DayRun longest;
};

constexpr std::size_t kNobody = static_cast<std::size_t>(-1);

// A handle met in the year: whose messages it carries, and how many, which
// picks the address a person is shown by.
struct HandleSeen {
  std::size_t person = kNobody;
  std::int64_t messages = 0;
};

struct Scan {
  explicit Scan(const People& people) : people(people), persons(people.count) {}

  const People& people;
  std::unordered_map<std::int64_t, HandleSeen> handles;
  std::vector<PersonState> persons;
  std::array<std::int64_t, 24> hours{};
  std::array<std::int64_t, 12> months{};
  // Per day of the year, 1 January first.
  std::array<std::int64_t, 366> days{};
  std::int64_t sent = 0;
  std::int64_t received = 0;
  std::int64_t double_texts = 0;
  std::int64_t sent_at_night = 0;
  std::int64_t you_started = 0;
  std::int64_t conversations = 0;
  Delays your_replies;
  std::int64_t reactions_given = 0;
  std::int64_t reactions_received = 0;
  // By reaction type, then emoji for emoji reactions: a handful of entries.
  std::map<std::pair<std::int64_t, std::string>, std::int64_t> reactions_by_kind;
  std::int64_t links = 0;
  // The ROWIDs of the year's messages.
  std::int64_t first_rowid = std::numeric_limits<std::int64_t>::max();
  std::int64_t last_rowid = std::numeric_limits<std::int64_t>::min();
  // The group figures, when the read counted them.
  std::optional<groups::GroupMessageCounts> group_counts;
  // The messages of the year before, when the table pass counts them.
  std::optional<std::int64_t> previous_year;
};

constexpr std::string_view kLinkBalloon = "com.apple.messages.URLBalloonProvider";

// The optional columns that newer stores carry: the body of a message whose
// `text` is empty, the reaction a row adds and its emoji, and the balloon a
// shared link shows in.
struct MessageColumns {
  bool attributed_body = false;
  bool reaction_emoji = false;
  bool balloon = false;
  base::MessageRowTest messages;

  // Reads the rows that are messages, and the reactions added, within
  // `range` when it is not empty. The last column is `group`, an expression
  // that tells how the row counts for the group figures.
  std::string select(const std::string& range, const std::string& group = "0", bool table_order = false) const {
    std::string sql = "SELECT text, handle_id, is_from_me, date";
    sql += attributed_body ? ", attributedBody" : ", NULL";
    sql += ", ROWID";
    sql += messages.has_reaction_type ? ", associated_message_type" : ", NULL";
    sql += reaction_emoji ? ", associated_message_emoji" : ", NULL";
    sql += balloon ? ", balloon_bundle_id = '" + std::string(kLinkBalloon) + "'" : ", 0";
    sql += ", " + group;
    // NOT INDEXED: the rows in the table's own order, whatever index would
    // serve the range.
    sql += table_order ? " FROM message NOT INDEXED WHERE " : " FROM message WHERE ";
    if (!range.empty()) sql += "(" + range + ") AND ";
    if (!messages.has_reaction_type) return sql + messages.sql("message");
    return sql + "(" + messages.sql("message") + " OR associated_message_type BETWEEN " +
           std::to_string(kFirstReaction) + " AND " + std::to_string(kEmojiReaction) + ")";
  }
};

enum Column {
  kText = 0,
  kHandle = 1,
  kFromMe = 2,
  kDate = 3,
  kBody = 4,
  kRowid = 5,
  kReaction = 6,
  kReactionEmoji = 7,
  kLinkShown = 8,
  kCountsForGroups = 9
};

// Same-instant messages come in row order, so that every way of reading the
// store sees them in one order.
constexpr std::string_view kOrder = " ORDER BY date ASC, ROWID ASC";

base::Result<MessageColumns> probe_columns(const base::Database& db) {
  auto attributed_body = db.table_has_column("message", "attributedBody");
  if (!attributed_body) return base::failure(attributed_body.error());
  auto reaction_emoji = db.table_has_column("message", "associated_message_emoji");
  if (!reaction_emoji) return base::failure(reaction_emoji.error());
  auto balloon = db.table_has_column("message", "balloon_bundle_id");
  if (!balloon) return base::failure(balloon.error());
  auto messages = base::probe_message_rows(db);
  if (!messages) return base::failure(messages.error());
  return MessageColumns{attributed_body.value(), reaction_emoji.value(), balloon.value(), messages.value()};
}

// The statements that read the year's messages in date order, to be stepped
// one after the other. Narrowed, they read only dates whose local time can
// fall in the year: the UTC year widened by three days covers every zone
// offset. Seconds and nanoseconds are separate ranges of the one `date`
// column, and every seconds value sorts below every nanoseconds value, so two
// ordered range scans in a row give the rows in the same order as one ordered
// scan of all. The per-row year test stays, so the ranges only need to hold
// the year.
// With `counts_groups`, the last column tells how each row counts for the
// group figures (`GroupMessageCounts::counts_as`), bound after the ranges.
base::Result<std::vector<base::Statement>> message_statements(const base::Database& db, const MessageColumns& columns,
                                                              std::int32_t year, bool narrow, bool counts_groups) {
  std::vector<base::Statement> out;
  const base::NanosecondWindow window = base::utc_year_window(year);
  auto add = [&](const std::string& range, std::vector<std::int64_t> bounds) -> std::optional<std::string> {
    const int window_from = static_cast<int>(bounds.size()) + 1;
    const std::string group = counts_groups ? groups::GroupMessageCounts::counts_as("message", window_from) : "0";
    if (counts_groups) {
      bounds.push_back(window.start);
      bounds.push_back(window.end);
    }
    auto stmt = db.prepare(columns.select(range, group) + std::string(kOrder), bounds);
    if (!stmt) return stmt.error();
    out.push_back(std::move(stmt.value()));
    return std::nullopt;
  };

  std::optional<std::string> error;
  if (!narrow) {
    error = add("", {});
  } else {
    const base::DateRanges r = base::local_year_date_ranges(year, base::kZoneOffsetMargin);
    const std::int64_t lo = r.seconds_from, seconds_to = r.seconds_to, nanos_from = r.nanos_from, nanos_to = r.nanos_to;
    auto date_index = db.has_index_on("message", "date");
    if (!date_index) return base::failure(date_index.error());
    if (date_index.value()) {
      if (lo <= seconds_to) error = add("date >= ?1 AND date <= ?2", {lo, seconds_to});
      if (!error && nanos_from <= nanos_to) error = add("date >= ?1 AND date <= ?2", {nanos_from, nanos_to});
    } else {
      // Without the index each range would scan the whole table; one scan
      // that keeps both is cheaper.
      error = add("(date >= ?1 AND date <= ?2) OR (date >= ?3 AND date <= ?4)", {lo, seconds_to, nanos_from, nanos_to});
    }
  }
  if (error) return base::failure(*error);
  return out;
}

// The one statement of the table pass: every row whose date can fall in the
// local year or the one before (counted for the comparison with last year),
// or that the group figures count (the year's UTC window, which near 2001
// reaches below the ranges of the local year), in ROWID order. The two
// years' ranges of each scale adjoin, so each pair is read as one range,
// nanoseconds first as most stores keep them: fewer tests per row, and the
// per-row year test keeps only the rows wanted.
base::Result<base::Statement> table_pass_statement(const base::Database& db, const MessageColumns& columns,
                                                   std::int32_t year, bool counts_groups) {
  const base::DateRanges r = base::local_year_date_ranges(year, base::kZoneOffsetMargin);
  // Before the first year there is none to compare with: the year's own.
  const base::DateRanges p = year > std::numeric_limits<std::int32_t>::min()
                                 ? base::local_year_date_ranges(year - 1, base::kZoneOffsetMargin)
                                 : r;
  const base::NanosecondWindow window = base::utc_year_window(year);
  const std::string group = counts_groups ? groups::GroupMessageCounts::counts_as("message", 5) : "0";
  return db.prepare(
      columns.select("(date >= ?1 AND date <= ?2) OR (date >= ?3 AND date <= ?4) OR (date >= ?5 AND "
                     "date < ?6)",
                     group, true),
      {std::min(p.nanos_from, r.nanos_from), std::max(p.nanos_to, r.nanos_to), std::min(p.seconds_from, r.seconds_from),
       std::max(p.seconds_to, r.seconds_to), window.start, window.end});
}

// Whether a row of the statements above passes the store's message test
// (`MessageRowTest::sql`): they let through the rows that pass it and those
// whose reaction type lies from 2000 to 2006, which fail it; the value may be
// stored as a REAL, which the scan does not take for a reaction.
// `reaction` is the row's reaction type when stored as an integer.
bool passes_message_test(const base::Statement& row, std::optional<std::int64_t> reaction) {
  if (reaction) return *reaction < kFirstReaction || *reaction > kEmojiReaction;
  if (auto type = row.real(kReaction)) return *type < kFirstReaction || *type > kEmojiReaction;
  return true;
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

// The handle's entry, made on its first message of the year. A handle
// missing from the handle table is a person of its own.
HandleSeen& handle_seen(Scan& scan, std::int64_t handle) {
  auto [it, added] = scan.handles.try_emplace(handle);
  if (added) {
    if (auto person = scan.people.person_of.find(handle); person != scan.people.person_of.end()) {
      it->second.person = person->second;
    } else if (!scan.people.not_people.count(handle)) {
      it->second.person = scan.persons.size();
      scan.persons.emplace_back();
    }
  }
  return it->second;
}

// The counts of one message of the year with a handle (above 0) that follow
// the order of messages: they must come in date order.
void count_person(Scan& scan, HandleSeen& seen, bool from_me, std::int64_t seconds, std::int64_t day) {
  ++seen.messages;
  if (seen.person == kNobody) return;
  // A person's messages from all their handles make one conversation, in
  // time order, for the gaps as for the counts.
  PersonState& h = scan.persons[seen.person];
  ++(from_me ? h.sent : h.received);
  const std::int64_t gap = h.has_last ? seconds - h.last_seconds : 0;
  if (h.has_last) {
    if (h.last_sent && from_me) {
      if (gap > kDaySeconds) {
        ++h.left_you;
      } else if (gap >= kDoubleTextMinSeconds && gap < kDaySeconds) {
        ++scan.double_texts;
      }
    } else if (!h.last_sent && !from_me && gap > kDaySeconds) {
      ++h.you_left;
    } else if (!h.last_sent && from_me && gap <= kDaySeconds) {
      h.replies.add(gap);
      scan.your_replies.add(gap);
    }
  }
  if (!h.has_last || gap >= kConversationGapSeconds) {
    ++scan.conversations;
    ++(from_me ? scan.you_started : h.started);
  }
  // Dates come in order, so a day is the streak's last or a later one.
  const std::int64_t day_after = h.streak.first + h.streak.length;
  if (h.streak.length == 0 || day > day_after) {
    h.streak = {day, 1};
  } else if (day == day_after) {
    ++h.streak.length;
  }
  if (h.streak.length > h.longest.length) h.longest = h.streak;
  h.has_last = true;
  h.last_sent = from_me;
  h.last_seconds = seconds;
}

// A reaction row of the year: the one the user added, or one added by
// someone else.
void count_reaction(Scan& scan, std::int64_t type, bool from_me, std::optional<std::string_view> emoji) {
  if (!from_me) {
    ++scan.reactions_received;
    return;
  }
  ++scan.reactions_given;
  if (type != kEmojiReaction) {
    ++scan.reactions_by_kind[{type, std::string()}];
  } else if (emoji && !emoji->empty() && base::is_valid_utf8(*emoji)) {
    ++scan.reactions_by_kind[{type, std::string(*emoji)}];
  }
}

// Whether the text holds "http://" or "https://", in one pass over it.
bool holds_link(std::optional<std::string_view> text) {
  if (!text) return false;
  for (std::size_t at = text->find("http"); at != std::string_view::npos; at = text->find("http", at + 1)) {
    const std::string_view rest = text->substr(at + 4);
    if (rest.starts_with("://") || rest.starts_with("s://")) return true;
  }
  return false;
}

// The text of a sent message that belongs in the tallies, if any: the `text`
// column when it is valid UTF-8 and not empty, else the archived body.
std::optional<std::string_view> sent_text(const base::Statement& row, std::optional<std::string_view> text) {
  if (text && !base::is_valid_utf8(*text)) text.reset();
  if (text && !text->empty()) return text;
  if (auto body = row.blob(kBody)) {
    if (auto decoded = typedstream_text(*body)) return decoded;
  }
  return text;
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

// A message of the year with a handle, kept by the table pass until the
// rows are in date order: 16 bytes, the handle as an index into the pass's
// own list of handles.
struct PersonRow {
  std::int64_t date;
  std::uint32_t handle;
  std::uint16_t day;  // from 1 January
  bool from_me;
};

// A year that is at least this part of the table's rows is read in one pass
// over the table rather than through the date index. Through the index each
// row costs a search of the table, several times what stepping to the next
// row costs; the pass steps past every row of other years too, but reads
// only their date. Measured on stores of 1,000,000 messages, the two cost
// about the same at a quarter.
constexpr std::int64_t kPassShare = 3;

// How many ROWIDs the message table's span holds, from the ends of its
// b-tree: at least the number of rows, 0 for an empty table.
base::Result<std::int64_t> rowid_span(const base::Database& db) {
  auto bounds = db.prepare("SELECT (SELECT MIN(ROWID) FROM message), (SELECT MAX(ROWID) FROM message)");
  if (!bounds) return base::failure(bounds.error());
  if (bounds.value().step() != base::Step::row) return base::failure(bounds.value().error_message());
  auto first = bounds.value().integer(0), last = bounds.value().integer(1);
  if (!first || !last) return 0;
  return base::saturating_add(base::saturating_sub(*last, *first), 1);
}

// Room for the rows a read keeps, set aside before it starts: the memory
// is only taken as rows fill it, and it never grows by copying into fresh
// pages, which costs a page fault a page, a tenth of a busy year's pass.
// Bounded so that a sparse table's ROWIDs set aside no absurd amount.
template <class Row>
void set_aside(std::vector<Row>& rows, std::int64_t most) {
  constexpr std::int64_t kMostSetAside = std::int64_t{1} << 23;
  rows.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(most, 0, kMostSetAside)));
}

// `choose_year_read` for a message table whose ROWIDs span `rowids`.
base::Result<YearRead> year_read_for(const base::Database& db, std::int32_t year, std::int64_t rowids) {
  auto date_index = db.has_index_on("message", "date");
  if (!date_index) return base::failure(date_index.error());
  if (!date_index.value()) return YearRead::table_pass;
  const std::int64_t enough = rowids / kPassShare;
  if (enough <= 0) return YearRead::date_order;
  const base::DateRanges r = base::local_year_date_ranges(year, base::kZoneOffsetMargin);
  // Entries of the date index alone, and no more than are still needed.
  // Seconds come first and hold few dates if any: they are counted. Of the
  // nanoseconds it is only asked whether the entry still needed exists,
  // which steps past the others with less work per entry than counting.
  std::int64_t seen = 0;
  if (r.seconds_from <= r.seconds_to) {
    auto count = db.prepare("SELECT COUNT(*) FROM (SELECT 1 FROM message WHERE date >= ?1 AND date <= ?2 LIMIT ?3)",
                            {r.seconds_from, r.seconds_to, enough});
    if (!count) return base::failure(count.error());
    if (count.value().step() != base::Step::row) return base::failure(count.value().error_message());
    seen = count.value().integer(0).value_or(0);
    if (seen >= enough) return YearRead::table_pass;
  }
  if (r.nanos_from > r.nanos_to) return YearRead::date_order;
  auto last_needed = db.prepare("SELECT 1 FROM message WHERE date >= ?1 AND date <= ?2 LIMIT 1 OFFSET ?3",
                                {r.nanos_from, r.nanos_to, enough - seen - 1});
  if (!last_needed) return base::failure(last_needed.error());
  switch (last_needed.value().step()) {
    case base::Step::row:
      return YearRead::table_pass;
    case base::Step::done:
      return YearRead::date_order;
    case base::Step::error:
      break;
  }
  return base::failure(last_needed.value().error_message());
}

// The messages `scan_year` reads and the counts it makes of them.
base::Result<Scan> scan_year(const base::Database& db, std::int32_t year, const ReadOptions& options,
                             const People& people, TextTallies& tallies) {
  auto columns = probe_columns(db);
  if (!columns) return base::failure(columns.error());
  auto rowids = rowid_span(db);
  if (!rowids) return base::failure(rowids.error());
  YearRead read = options.narrow_messages ? options.year_read : YearRead::date_order;
  if (read == YearRead::cheapest) {
    auto chosen = year_read_for(db, year, rowids.value());
    if (!chosen) return base::failure(chosen.error());
    read = chosen.value();
  }
  const bool pass = read == YearRead::table_pass;

  Scan scan(people);
  std::vector<base::Statement> statements;
  // Either read keeps the messages that the group figures count, when it
  // reads all of them; the figures then come from those of them that the
  // group conversations' join rows in their span name. Reading those join
  // rows from their index costs far less than a second read of the year's
  // messages, and 16 bytes a message.
  const bool counts_groups =
      options.narrow_groups == groups::Narrowing::on && (pass || reads_utc_window(year, options.narrow_messages));
  if (pass) {
    scan.previous_year = 0;
    auto stmt = table_pass_statement(db, columns.value(), year, counts_groups);
    if (!stmt) return base::failure(stmt.error());
    statements.push_back(std::move(stmt.value()));
  } else {
    auto ordered = message_statements(db, columns.value(), year, options.narrow_messages, counts_groups);
    if (!ordered) return base::failure(ordered.error());
    statements = std::move(ordered.value());
  }

  std::vector<PersonRow> person_rows;
  std::vector<groups::CountedMessage> group_rows;
  {
    // The date-ordered read is chosen for a year of at most a third of them.
    const std::int64_t most = pass ? rowids.value() : rowids.value() / kPassShare;
    if (pass) set_aside(person_rows, most);
    if (counts_groups) set_aside(group_rows, most);
  }
  std::vector<std::int64_t> pass_handles;
  std::unordered_map<std::int64_t, std::uint32_t> pass_handle_index;
  base::LocalClock clock;
  const std::int64_t year_start = base::days_from_civil(year, 1, 1);
  for (auto& row : statements) {
    for (;;) {
      base::Step step = row.step();
      if (step == base::Step::done) break;
      if (step == base::Step::error) return base::failure(row.error_message());
      // Each column read costs a call into SQLite: a row is asked only for
      // what its kind needs, each column at most once.
      const std::optional<std::int64_t> reaction_type = row.integer(kReaction);
      const std::int64_t reaction = reaction_type.value_or(0);
      const bool is_reaction = reaction >= kFirstReaction && reaction <= kEmojiReaction;
      std::optional<std::int64_t> rowid_read;
      auto rowid = [&] {
        if (!rowid_read) rowid_read = row.integer(kRowid).value_or(0);
        return *rowid_read;
      };
      // Asked only where something counts by it: last year's messages in
      // the table pass, the group figures in either read.
      const bool message = (pass || counts_groups) && passes_message_test(row, reaction_type);
      if (message && counts_groups) {
        if (const std::int64_t counts_as = row.integer(kCountsForGroups).value_or(0); counts_as != 0) {
          group_rows.push_back({rowid(), counts_as == 2});
        }
      }

      const std::optional<std::int64_t> date = row.integer(kDate);
      auto local = clock.at_message_date(date);
      if (!local) continue;
      if (pass && local->year != year) {
        if (local->year == static_cast<std::int64_t>(year) - 1 && message) ++*scan.previous_year;
        continue;
      }
      if (local->year != year) continue;
      const std::int64_t seconds = base::apple_date_seconds(*date);
      bool from_me = row.integer(kFromMe) == 1;
      if (is_reaction) {
        count_reaction(scan, reaction, from_me, row.text(kReactionEmoji));
        continue;
      }
      scan.first_rowid = std::min(scan.first_rowid, rowid());
      scan.last_rowid = std::max(scan.last_rowid, rowid());

      const std::int64_t day =
          base::days_from_civil(local->year, static_cast<unsigned>(local->month), static_cast<unsigned>(local->day));
      ++scan.hours[static_cast<std::size_t>(local->hour)];
      ++scan.months[static_cast<std::size_t>(local->month - 1)];
      ++scan.days[static_cast<std::size_t>(day - year_start)];
      if (from_me && local->hour < 5) ++scan.sent_at_night;
      ++(from_me ? scan.sent : scan.received);
      if (const std::int64_t handle = row.integer(kHandle).value_or(0); handle > 0) {
        if (!pass) {
          count_person(scan, handle_seen(scan, handle), from_me, seconds, day);
        } else {
          auto [it, added] = pass_handle_index.try_emplace(handle, static_cast<std::uint32_t>(pass_handles.size()));
          if (added) pass_handles.push_back(handle);
          person_rows.push_back({*date, it->second, static_cast<std::uint16_t>(day - year_start), from_me});
        }
      }
      const std::optional<std::string_view> text = row.text(kText);
      if (row.integer(kLinkShown) == 1 || holds_link(text)) ++scan.links;
      if (from_me) {
        if (auto sent = sent_text(row, text)) tallies.add(*sent);
      }
    }
  }
  if (pass) {
    // Rows came in ROWID order; a stable sort by date gives the order of
    // "ORDER BY date, ROWID", which the date index read gives.
    auto by_date = [](const PersonRow& a, const PersonRow& b) { return a.date < b.date; };
    if (!std::is_sorted(person_rows.begin(), person_rows.end(), by_date)) {
      std::stable_sort(person_rows.begin(), person_rows.end(), by_date);
    }
    // Each handle's entry is looked up once, on its first message in date
    // order, as the date-ordered read makes them; entries never move.
    std::vector<HandleSeen*> seen_of(pass_handles.size(), nullptr);
    for (const PersonRow& p : person_rows) {
      HandleSeen*& seen = seen_of[p.handle];
      if (!seen) seen = &handle_seen(scan, pass_handles[p.handle]);
      count_person(scan, *seen, p.from_me, base::apple_date_seconds(p.date), year_start + p.day);
    }
  }
  if (counts_groups) {
    // The date-ordered read gives them by date; counting wants ROWID order.
    auto by_rowid = [](const groups::CountedMessage& a, const groups::CountedMessage& b) { return a.rowid < b.rowid; };
    if (!std::is_sorted(group_rows.begin(), group_rows.end(), by_rowid)) {
      std::sort(group_rows.begin(), group_rows.end(), by_rowid);
    }
    scan.group_counts = groups::GroupMessageCounts::count(db, group_rows);
  }
  for (PersonState& person : scan.persons) person.replies.settle();
  scan.your_replies.settle();
  return scan;
}

// Each person met in the year, shown by their address with the most
// messages of the year ("Unknown" for a handle the handle table lacks).
struct Person {
  std::string identifier;
  const PersonState* counts;
};

std::vector<Person> people_of_year(const Scan& scan, const Addresses& addresses) {
  struct Shown {
    std::int64_t handle = 0;
    std::int64_t messages = -1;
  };
  std::vector<Shown> shown(scan.persons.size());
  for (const auto& [handle, seen] : scan.handles) {
    if (seen.person == kNobody) continue;
    Shown& best = shown[seen.person];
    // Of equal counts the older handle, so that runs agree.
    if (seen.messages > best.messages || (seen.messages == best.messages && handle < best.handle)) {
      best = {handle, seen.messages};
    }
  }
  std::vector<Person> people;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].messages < 0) continue;
    auto address = addresses.find(shown[i].handle);
    people.push_back({address == addresses.end() ? std::string("Unknown") : address->second, &scan.persons[i]});
  }
  return people;
}

// The ten people with the most messages, in both directions; ties keep the
// order of `people`.
std::vector<ContactStats> top_contacts(const std::vector<Person>& people, const contacts::ContactNameMap& names) {
  std::vector<ContactStats> top;
  top.reserve(people.size());
  for (const Person& person : people) {
    const PersonState& h = *person.counts;
    top.push_back(ContactStats{person.identifier, contacts::lookup_contact_name(person.identifier, names), h.sent,
                               h.received, h.sent + h.received, h.left_you, h.you_left});
  }
  std::stable_sort(top.begin(), top.end(),
                   [](const ContactStats& a, const ContactStats& b) { return a.totalMessages > b.totalMessages; });
  if (top.size() > 10) top.resize(10);
  return top;
}

// The person with the highest nonzero `field`; of a tie, the first in
// `people`.
std::optional<SimpleContact> most(const std::vector<Person>& people, std::int64_t PersonState::*field,
                                  const contacts::ContactNameMap& names) {
  const Person* best = nullptr;
  for (const Person& person : people) {
    if (person.counts->*field > 0 && (!best || person.counts->*field > best->counts->*field)) best = &person;
  }
  if (!best) return std::nullopt;
  return SimpleContact{contacts::lookup_contact_name(best->identifier, names), best->counts->*field};
}

std::int64_t messages_of(const Person& person) {
  return person.counts->sent + person.counts->received;
}

// The person `better` prefers; of a tie, the one with more messages, then the
// lower identifier. `better(a, b)` is whether a's value beats b's, and
// `ranked` leaves out those without one.
template <class Ranked, class Better>
const Person* pick_person(const std::vector<Person>& people, Ranked&& ranked, Better&& better) {
  const Person* best = nullptr;
  for (const Person& person : people) {
    if (!ranked(person)) continue;
    if (!best || better(person, *best) ||
        (!better(*best, person) &&
         (messages_of(person) > messages_of(*best) ||
          (messages_of(person) == messages_of(*best) && person.identifier < best->identifier)))) {
      best = &person;
    }
  }
  return best;
}

std::string iso_date(std::int64_t day) {
  const base::CivilDate date = base::civil_from_days(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month, date.day);
  return text;
}

// The emoji each kind of reaction shows; the emoji reaction shows its own.
std::string reaction_emoji(std::int64_t type, const std::string& emoji) {
  switch (type) {
    case 2000:
      return "\u2764\uFE0F";
    case 2001:
      return "\U0001F44D";
    case 2002:
      return "\U0001F44E";
    case 2003:
      return "\U0001F602";
    case 2004:
      return "\u203C\uFE0F";
    case 2005:
      return "\u2753";
    default:
      return emoji;
  }
}

Reactions reactions_record(const Scan& scan) {
  Reactions reactions{scan.reactions_given, scan.reactions_received, {}};
  // Emoji reactions that show the same emoji as a kind of their own add up.
  std::map<std::string, std::int64_t> by_emoji;
  std::vector<std::string> order;
  for (const auto& [kind, count] : scan.reactions_by_kind) {
    std::string emoji = reaction_emoji(kind.first, kind.second);
    auto [it, added] = by_emoji.try_emplace(emoji, 0);
    if (added) order.push_back(emoji);
    it->second += count;
  }
  for (const std::string& emoji : order) reactions.topGiven.push_back({emoji, by_emoji[emoji]});
  // Of equal counts, the kinds in type order, then the emojis in text order.
  std::stable_sort(reactions.topGiven.begin(), reactions.topGiven.end(),
                   [](const ReactionCount& a, const ReactionCount& b) { return a.count > b.count; });
  if (reactions.topGiven.size() > 3) reactions.topGiven.resize(3);
  return reactions;
}

double percentage(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) * 100.0 : 0.0;
}

// The fields about people, days and habits.
void add_habits(BloomedStats& stats, std::int32_t year, const Scan& scan, const std::vector<Person>& people,
                const contacts::ContactNameMap& names) {
  stats.messagesByMonth = scan.months;
  const std::int64_t year_start = base::days_from_civil(year, 1, 1);
  for (std::size_t i = 0; i < scan.days.size(); ++i) {
    if (scan.days[i] > 0 && (!stats.busiestDay || scan.days[i] > stats.busiestDay->messages)) {
      stats.busiestDay = BusiestDay{iso_date(year_start + static_cast<std::int64_t>(i)), scan.days[i]};
    }
  }
  stats.reactions = reactions_record(scan);

  stats.replies.yourMedianMinutes = scan.your_replies.median_minutes();
  const Person* fastest = pick_person(
      people,
      [](const Person& p) { return p.counts->replies.total() >= static_cast<std::int64_t>(kRepliesForFastest); },
      [](const Person& a, const Person& b) {
        return a.counts->replies.median_minutes() < b.counts->replies.median_minutes();
      });
  if (fastest) {
    stats.replies.fastest = PersonMinutes{contacts::lookup_contact_name(fastest->identifier, names),
                                          fastest->identifier, fastest->counts->replies.median_minutes()};
  }

  stats.starts.youStartedPercentage = percentage(scan.you_started, scan.conversations);
  const Person* starter = pick_person(
      people, [](const Person& p) { return p.counts->started > 0; },
      [](const Person& a, const Person& b) { return a.counts->started > b.counts->started; });
  if (starter) {
    stats.starts.startsMost = PersonCount{contacts::lookup_contact_name(starter->identifier, names),
                                          starter->identifier, starter->counts->started};
  }

  const Person* streak = pick_person(
      people, [](const Person& p) { return p.counts->longest.length > 0; },
      [](const Person& a, const Person& b) { return a.counts->longest.length > b.counts->longest.length; });
  if (streak) {
    const DayRun& run = streak->counts->longest;
    stats.longestStreak = Streak{contacts::lookup_contact_name(streak->identifier, names), streak->identifier,
                                 run.length, iso_date(run.first), iso_date(run.first + run.length - 1)};
  }

  stats.nightOwl.percentage = percentage(scan.sent_at_night, scan.sent);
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
BloomedStats message_record(std::int32_t year, const Scan& scan, const TextTallies& tallies, const Addresses& addresses,
                            const contacts::ContactNameMap& names) {
  const std::vector<Person> people = people_of_year(scan, addresses);
  BloomedStats stats;
  stats.year = year;
  stats.topContacts = top_contacts(people, names);
  stats.leftOnReadKing = most(people, &PersonState::left_you, names);
  stats.youGhostedMost = most(people, &PersonState::you_left, names);

  stats.topEmojis = tallies.top_emojis();
  stats.topWords = tallies.top_words();
  stats.totalEmojis = tallies.total_emojis();

  add_hours(stats, scan);
  stats.totalMessagesSent = scan.sent;
  stats.totalMessagesReceived = scan.received;
  stats.totalMessages = scan.sent + scan.received;
  for (const Person& person : people) {
    stats.timesLeftOnRead += person.counts->left_you;
    stats.timesYouLeftOnRead += person.counts->you_left;
  }
  if (stats.totalMessages > 0 && !stats.topContacts.empty()) {
    stats.topContactPercentage =
        static_cast<double>(stats.topContacts.front().totalMessages) / static_cast<double>(stats.totalMessages) * 100.0;
  }
  stats.doubleTextsSent = scan.double_texts;
  stats.messagesPerDay = static_cast<double>(stats.totalMessagesSent) / 365.0;
  stats.uniqueContacts = static_cast<std::int64_t>(people.size());
  add_habits(stats, year, scan, people, names);
  return stats;
}

// What one attachment of a message is, by its type as the store records it.
enum class AttachmentKind { photo, video, voice, other };

AttachmentKind attachment_kind(std::optional<std::string_view> mime, std::optional<std::string_view> uti, bool sticker,
                               bool audio_message) {
  auto starts = [](std::optional<std::string_view> text, std::string_view prefix) {
    return text && text->rfind(prefix, 0) == 0;
  };
  if (audio_message || uti == "com.apple.coreaudio-format" || mime == "audio/x-caf") return AttachmentKind::voice;
  if (sticker) return AttachmentKind::other;
  if (starts(mime, "image/")) return AttachmentKind::photo;
  if (starts(mime, "video/")) return AttachmentKind::video;
  return AttachmentKind::other;
}

// The photos, videos and voice messages of the year's messages, read from the
// attachments of the messages whose ROWIDs the scan met, so the read follows
// the year's attachments rather than the whole table. A store without
// attachment tables has none; one whose attachments cannot be read counts
// none rather than failing the year.
Media year_media(const base::Database& db, std::int32_t year, const Scan& scan) {
  Media media;
  media.links = scan.links;
  if (scan.first_rowid > scan.last_rowid) return media;
  auto has = [&](std::string_view table, std::string_view column) {
    auto probe = db.table_has_column(table, column);
    return probe && probe.value();
  };
  const bool mime = has("attachment", "mime_type"), uti = has("attachment", "uti");
  if (!has("message_attachment_join", "attachment_id") || !(mime || uti)) return media;
  auto messages = base::probe_message_rows(db);
  if (!messages) return media;
  const std::string sql = std::string("SELECT m.date, ") + (mime ? "a.mime_type" : "NULL") + ", " +
                          (uti ? "a.uti" : "NULL") + ", " + (has("attachment", "is_sticker") ? "a.is_sticker" : "0") +
                          ", " + (has("message", "is_audio_message") ? "m.is_audio_message" : "0") +
                          " FROM message_attachment_join j JOIN message m ON m.ROWID = j.message_id"
                          " JOIN attachment a ON a.ROWID = j.attachment_id"
                          " WHERE j.message_id >= ?1 AND j.message_id <= ?2 AND " +
                          messages.value().sql("m");
  auto stmt = db.prepare(sql, {scan.first_rowid, scan.last_rowid});
  if (!stmt) return media;
  base::LocalClock clock;
  Media counted = media;
  auto& row = stmt.value();
  for (;;) {
    base::Step step = row.step();
    if (step == base::Step::done) return counted;
    if (step == base::Step::error) return media;
    auto local = clock.at_message_date(row.integer(0));
    if (!local || local->year != year) continue;
    switch (attachment_kind(row.text(1), row.text(2), row.integer(3) == 1, row.integer(4) == 1)) {
      case AttachmentKind::photo:
        ++counted.photos;
        break;
      case AttachmentKind::video:
        ++counted.videos;
        break;
      case AttachmentKind::voice:
        ++counted.voiceMessages;
        break;
      case AttachmentKind::other:
        break;
    }
  }
}

}  // namespace

base::Result<YearRead> choose_year_read(const base::Database& db, std::int32_t year) {
  auto rowids = rowid_span(db);
  if (!rowids) return base::failure(rowids.error());
  return year_read_for(db, year, rowids.value());
}

base::Result<BloomedStats> analyze_messages(std::int32_t year) {
  return analyze_messages(year, ReadOptions{});
}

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
  contacts::ContactDirectory contacts = contacts::load_contacts(source);
  const People people = find_people(db, addresses.value(), contacts);
  const contacts::ContactNameMap names = contacts.take_names();
  TextTallies tallies;
  auto scan = scan_year(db, year, options, people, tallies);
  if (!scan) return base::failure(scan.error());

  BloomedStats stats = message_record(year, scan.value(), tallies, addresses.value(), names);
  stats.media = year_media(db, year, scan.value());
  // Last year is only there to compare with: a count that fails leaves it out.
  if (year > std::numeric_limits<std::int32_t>::min()) {
    auto previous = scan.value().previous_year ? base::Result<std::int64_t>(*scan.value().previous_year)
                                               : count_year_messages(db, year - 1);
    if (previous && previous.value() > 0) stats.previousYear = PreviousYear{year - 1, previous.value()};
  }
  const Scan& counted = scan.value();
  stats.groupChatInsights = groups::analyze_group_chats(db, year, names, options.narrow_groups,
                                                        {counted.group_counts ? &*counted.group_counts : nullptr});
  return stats;
}

}  // namespace chatbloomed::analysis
