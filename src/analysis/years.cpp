#include "analysis/years.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "analysis/messages_store.h"
#include "base/message_rows.h"
#include "base/messages_time.h"
#include "base/sqlite_db.h"

namespace chatbloomed::analysis {
namespace {

using Tally = std::map<std::int32_t, std::int64_t>;
using Error = std::optional<std::string>;

// The local year of one row's `date` under the message scan's rules.
std::optional<std::int32_t> local_year(base::LocalClock& clock, std::optional<std::int64_t> date) {
  auto local = clock.at_message_date(date);
  if (!local) return std::nullopt;
  return local->year;
}

// Steps through `stmt`, handing each row's first column (`date`, when stored
// as an integer) to `on_row`, until the rows end or `on_row` returns false.
template <class OnRow>
Error walk(base::Statement& stmt, OnRow&& on_row) {
  for (;;) {
    switch (stmt.step()) {
      case base::Step::done:
        return std::nullopt;
      case base::Step::error:
        return stmt.error_message();
      case base::Step::row:
        if (!on_row(stmt.integer(0))) return std::nullopt;
    }
  }
}

// The bound on ?2 for a walk that stops before the end of the dates, so
// the walk over all of them keeps its plain form.
std::string upper_bound(std::int64_t to_date) {
  return to_date == INT64_MAX ? "" : "date <= ?2 AND ";
}

// The local year of `date` without the clock, when the date lies farther
// than any zone offset from both New Years of its UTC year, so that every
// zone agrees on it; nothing otherwise, and outside 1970-2242, where the
// clock alone decides.
std::optional<std::int32_t> year_in_every_zone(std::int64_t date) {
  if (date == 0) return std::nullopt;
  const std::int64_t unix_seconds = base::apple_date_seconds(date) + base::kAppleEpochOffset;
  if (unix_seconds < 0 || unix_seconds > (std::int64_t{1} << 33)) return std::nullopt;
  const std::int64_t year = base::civil_from_days(unix_seconds / base::kSecondsPerDay).year;
  const std::int64_t from = base::days_from_civil(year, 1, 1) * base::kSecondsPerDay;
  const std::int64_t to = base::days_from_civil(year + 1, 1, 1) * base::kSecondsPerDay;
  if (unix_seconds - from <= base::kZoneOffsetMargin || to - unix_seconds <= base::kZoneOffsetMargin) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(year);
}

// Every row looked at on its own, in table order: one pass over the table,
// which any count that must read each row's kind has to make. Only rows
// near a New Year need the clock.
Error tally_row_by_row(const base::Database& db, const base::MessageRowTest& messages, Tally& tally,
                       std::int64_t from_date = INT64_MIN, std::int64_t to_date = INT64_MAX) {
  const bool whole = from_date == INT64_MIN && to_date == INT64_MAX;
  const std::string sql = "SELECT date FROM message NOT INDEXED WHERE " +
                          std::string(whole ? "" : "date >= ?1 AND date <= ?2 AND ") + messages.sql("message");
  auto stmt = whole ? db.prepare(sql) : db.prepare(sql, {from_date, to_date});
  if (!stmt) return stmt.error();
  base::LocalClock clock;
  // Rows mostly come in date order: one year's tally is kept at hand.
  std::optional<std::int32_t> current;
  std::int64_t* count = nullptr;
  return walk(stmt.value(), [&](std::optional<std::int64_t> date) {
    std::optional<std::int32_t> year = date ? year_in_every_zone(*date) : std::nullopt;
    if (!year) year = local_year(clock, date);
    if (!year) return true;
    if (year != current) {
      current = year;
      count = &tally[*year];
    }
    ++*count;
    return true;
  });
}

// The last `date` of the stretch that starts at `date` (a row of local year
// `year`) and lies farther than any zone offset from both UTC New Years of
// that year, within the row's own scale; nothing when the row is not in such
// a stretch. Every row of the stretch has `year` as its local year, in any
// zone. The ranges come from the year window narrowed, not widened, by the
// margin.
std::optional<std::int64_t> stretch_end(std::int64_t date, std::int32_t year) {
  const base::DateRanges inner = base::local_year_date_ranges(year, -base::kZoneOffsetMargin);
  if (date <= base::kNanosecondScale) {
    if (date >= inner.seconds_from && date <= inner.seconds_to) return inner.seconds_to;
  } else if (date >= inner.nanos_from && date <= inner.nanos_to) {
    return inner.nanos_to;
  }
  return std::nullopt;
}

// True when SQLite stores every whole number written to message.date as an
// integer, as in every Messages store. A REAL left there then has a
// fraction, which no double of 2^53 or more has. A probe that fails leaves
// the slower count that looks at each value's type.
bool whole_dates_are_integers(const base::Database& db) {
  auto integers = db.stores_whole_numbers_as_integers("message", "date");
  return integers && integers.value();
}

constexpr std::int64_t kWholeDoubles = std::int64_t{1} << 53;

// The number of `date` values from `from` to `to` (both within one stretch,
// so neither side holds 0) that are stored as integers. Only where a REAL
// can sit among them does each value's type need looking at.
base::Result<std::int64_t> count_integer_dates(const base::Database& db, const base::MessageRowTest& messages,
                                               bool whole_dates_are_integers, std::int64_t from, std::int64_t to) {
  const bool only_integers = whole_dates_are_integers && from >= kWholeDoubles;
  auto count = db.prepare("SELECT COUNT(*) FROM message WHERE date >= ?1 AND date <= ?2 AND " +
                              messages.sql("message") + (only_integers ? "" : " AND typeof(date) = 'integer'"),
                          {from, to});
  if (!count) return base::failure(count.error());
  if (count.value().step() != base::Step::row) {
    return base::failure(count.value().error_message());
  }
  return count.value().integer(0).value_or(0);
}

// Rows in date order through the index. Only rows within a few days of a UTC
// New Year need the clock; the first row past those days starts a stretch
// whose rows all share its year, and SQLite counts the stretch's messages
// through the index in one statement before the walk resumes after it. A year has one such
// stretch per scale, so the walk restarts about twice a year of history.
// Only rows with a `date` from `from` to `to` are looked at.
Error tally_through_index(const base::Database& db, const base::MessageRowTest& messages, Tally& tally,
                          std::int64_t from_date = INT64_MIN, std::int64_t to_date = INT64_MAX) {
  const bool integers = whole_dates_are_integers(db);
  base::LocalClock clock;
  // A year whose stretch failed the check below: its rows go one by one.
  std::optional<std::int32_t> refused;
  std::optional<std::int64_t> from = from_date;
  while (from) {
    const std::string sql = "SELECT date FROM message WHERE date >= ?1 AND " + upper_bound(to_date) +
                            messages.sql("message") + " ORDER BY date";
    auto rows = to_date == INT64_MAX ? db.prepare(sql, {*from}) : db.prepare(sql, {*from, to_date});
    if (!rows) return rows.error();
    from.reset();
    Error counting_error;
    Error error = walk(rows.value(), [&](std::optional<std::int64_t> date) {
      auto year = local_year(clock, date);
      if (!year) return true;
      auto end = stretch_end(*date, *year);
      // The far end must resolve to the same year too: at the limits of the
      // calendar the clock gives nothing, and a zone beyond the margin would
      // show here.
      if (end && year != refused && local_year(clock, *end) != year) refused = year;
      if (!end || year == refused) {
        ++tally[*year];
        return true;
      }
      auto count = count_integer_dates(db, messages, integers, *date, std::min(*end, to_date));
      if (!count) {
        counting_error = count.error();
        return false;
      }
      tally[*year] += count.value();
      if (*end < to_date) from = *end + 1;
      return false;
    });
    if (error) return error;
    if (counting_error) return counting_error;
  }
  return std::nullopt;
}

// Whether a count through the date index reads the index alone: only when
// the store has no column that tells messages from other rows. Otherwise it
// searches the table for every row, which costs more than one pass over it.
bool reads_index_alone(const base::MessageRowTest& messages) {
  return messages.sql("message") == "1";
}

}  // namespace

base::Result<std::int64_t> count_year_messages(const base::Database& db, std::int32_t year) {
  auto messages = base::probe_message_rows(db);
  if (!messages) return base::failure(messages.error());
  auto indexed = db.has_index_on("message", "date");
  if (!indexed) return base::failure(indexed.error());
  const base::DateRanges r = base::local_year_date_ranges(year, base::kZoneOffsetMargin);
  Tally tally;
  for (auto [from, to] : {std::pair{r.seconds_from, r.seconds_to}, std::pair{r.nanos_from, r.nanos_to}}) {
    if (from > to) continue;
    Error error = indexed.value() ? tally_through_index(db, messages.value(), tally, from, to)
                                  : tally_row_by_row(db, messages.value(), tally, from, to);
    if (error) return base::failure(*error);
  }
  auto found = tally.find(year);
  return found == tally.end() ? 0 : found->second;
}

base::Result<std::vector<YearCount>> list_years() {
  return list_years(YearListOptions{});
}

base::Result<std::vector<YearCount>> list_years(const YearListOptions& options) {
  auto mac = this_mac_source();
  if (!mac) return base::failure(mac.error());
  return list_years(mac.value(), options);
}

base::Result<std::vector<YearCount>> list_years(const sources::Source& source, const YearListOptions& options) {
  auto opened = open_messages_store(source);
  if (!opened) return base::failure(opened.error());
  const base::Database& db = opened.value();

  auto messages = base::probe_message_rows(db);
  if (!messages) return base::failure(messages.error());
  Tally tally;
  Error error = options.count_through_index && reads_index_alone(messages.value()) && db.has_index_on("message", "date")
                    ? tally_through_index(db, messages.value(), tally)
                    : tally_row_by_row(db, messages.value(), tally);
  if (error) return base::failure(*error);

  std::vector<YearCount> years;
  for (auto it = tally.rbegin(); it != tally.rend(); ++it) years.push_back({it->first, it->second});
  return years;
}

std::string to_json(const std::vector<YearCount>& years) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const YearCount& y : years) list.push_back({{"year", y.year}, {"messages", y.messages}});
  return list.dump();
}

}  // namespace chatbloomed::analysis
