// Messages time: the epoch and the seconds/nanoseconds rule of the `date`
// column, calendar arithmetic and year windows that never overflow, and
// LocalClock, which maps Messages times to the local calendar date and hour
// in the process's time zone without a libc call per message.
//
// Offsets from UTC change only at a few instants a year and are whole
// multiples of 15 minutes in every zone since the mid-20th century, so within
// one aligned 15-minute slice of UTC the local date and hour are constant.
// The clock remembers the last slice it resolved; a scan in date order thus
// calls localtime_r about once per slice that holds a message. Slices where
// that reasoning does not hold (an odd historical offset) are resolved per
// call. Not thread-safe; one per analysis.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

namespace chatbloomed::base {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr std::int64_t kAppleEpochOffset = 978'307'200;
inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr std::int64_t kSecondsPerDay = 86'400;
// A Messages `date` above this is nanoseconds since 2001, at or below it
// seconds. Stores written before the switch hold seconds, later rows
// nanoseconds, so both meet in one column.
inline constexpr std::int64_t kNanosecondScale = 1'000'000'000'000;

// Whole seconds since 2001 of a Messages `date` value (fraction dropped).
constexpr std::int64_t apple_date_seconds(std::int64_t date) {
  return date > kNanosecondScale ? date / kNanosPerSecond : date;
}

// Days from 1970-01-01 to a proleptic Gregorian date, exact for any 64-bit
// year that does not overflow (H. Hinnant's era arithmetic; no time_t or
// locale involved).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

// The proleptic Gregorian date of a day number from days_from_civil.
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
constexpr CivilDate civil_from_days(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146'097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Year windows reach past what 64-bit nanoseconds can hold for years outside
// about 1709-2293; there they pin to the int64 limits instead of wrapping.
constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b < 0 ? INT64_MIN : INT64_MAX;
  return out;
}
constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b > 0 ? INT64_MIN : INT64_MAX;
  return out;
}
constexpr std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  return out;
}

// Seconds since 2001 at 00:00:00 UTC on 1 January of `year`.
constexpr std::int64_t apple_seconds_at_utc_year(std::int64_t year) {
  return days_from_civil(year, 1, 1) * kSecondsPerDay - kAppleEpochOffset;
}

// Unix seconds as Messages nanoseconds, saturating.
constexpr std::int64_t unix_seconds_to_apple_nanos(std::int64_t unix_seconds) {
  return saturating_mul(saturating_sub(unix_seconds, kAppleEpochOffset), kNanosPerSecond);
}

// [start, end) of a UTC calendar year in Messages nanoseconds, saturating.
struct NanosecondWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
};
constexpr NanosecondWindow utc_year_window(std::int32_t year) {
  auto start_of = [](std::int64_t y) { return unix_seconds_to_apple_nanos(days_from_civil(y, 1, 1) * kSecondsPerDay); };
  return {start_of(year), start_of(static_cast<std::int64_t>(year) + 1)};
}

// More than any zone's offset from UTC: an instant this far from every UTC
// New Year has the same calendar year in every time zone.
inline constexpr std::int64_t kZoneOffsetMargin = 3 * kSecondsPerDay;

// The two ranges of `date` values (inclusive) whose local time can fall in
// `year` in any time zone: the UTC year widened by `margin_seconds` on both
// sides, once as seconds and once as nanoseconds. A range whose `from`
// exceeds its `to` is empty.
struct DateRanges {
  std::int64_t seconds_from = 0, seconds_to = 0;
  std::int64_t nanos_from = 0, nanos_to = 0;
};
constexpr DateRanges local_year_date_ranges(std::int32_t year, std::int64_t margin_seconds) {
  const std::int64_t lo = apple_seconds_at_utc_year(year) - margin_seconds;
  const std::int64_t hi = apple_seconds_at_utc_year(std::int64_t{year} + 1) + margin_seconds;
  return {lo, hi < kNanosecondScale ? hi : kNanosecondScale,
          std::max(saturating_mul(lo, kNanosPerSecond), kNanosecondScale + 1),
          saturating_add(saturating_mul(hi, kNanosPerSecond), kNanosPerSecond - 1)};
}

// The local wall clock at Unix time `unix_seconds`, read as if it were UTC:
// seconds since 1970-01-01 00:00:00 of that wall clock. `unix_seconds` itself
// when the calendar cannot represent it.
std::int64_t wall_clock_as_utc(std::int64_t unix_seconds);
// wall_clock_as_utc of now.
std::int64_t local_wall_clock_as_utc();
// The calendar year of the local wall clock now.
std::int32_t current_local_year();

struct LocalYearHour {
  std::int32_t year;
  std::int32_t hour;
  std::int32_t month;  // 1 to 12
  std::int32_t day;    // of the month, 1 to 31
};

class LocalClock {
 public:
  // The local date and hour of Unix time `unix_seconds`, or nothing when the
  // calendar cannot represent it.
  std::optional<LocalYearHour> at(std::int64_t unix_seconds);
  // The local date and hour of a Messages `date` as read from the store:
  // nothing when it was not stored as an integer, is 0 (no time recorded),
  // or lies beyond the calendar; the scale rule makes it whole seconds.
  std::optional<LocalYearHour> at_message_date(std::optional<std::int64_t> date) {
    if (!date || *date == 0) return std::nullopt;
    return at(apple_date_seconds(*date) + kAppleEpochOffset);
  }

 private:
  // The clock remembers one UTC day at a time, and the zone's offset over
  // it when both its ends have the same one: the local time of any instant
  // in it is then that instant plus the offset, with no call into the C
  // library, which costs far more than the arithmetic. No zone changes its
  // offset and back again within a day.
  static constexpr std::int64_t kWindowSeconds = kSecondsPerDay;
  std::int64_t m_window = INT64_MIN;  // the remembered day's index
  bool m_window_uniform = false;
  std::int64_t m_offset = 0;  // seconds east of UTC, when uniform
  // The latest local day worked out, and its date.
  std::int64_t m_day = INT64_MIN;
  CivilDate m_date{};
};

}  // namespace chatbloomed::base
