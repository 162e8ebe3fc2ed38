// LocalClock: Messages times to the local calendar year and hour, in the
// process's time zone, without a libc call per message.
//
// Offsets from UTC change only at a few instants a year and are whole
// multiples of 15 minutes in every zone since the mid-20th century, so within
// one aligned 15-minute slice of UTC the local year and hour are constant.
// The clock remembers the last slice it resolved; a scan in date order thus
// calls localtime_r about once per slice that holds a message. Slices where
// that reasoning does not hold (an odd historical offset) are resolved per
// call. Not thread-safe; one per analysis.
#pragma once

#include <cstdint>
#include <optional>

namespace chatbloomed {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr std::int64_t kAppleEpochOffset = 978'307'200;

// Whole seconds since 2001 of a Messages `date` value: values above 10^12 are
// nanoseconds (fraction dropped), others seconds.
constexpr std::int64_t apple_date_seconds(std::int64_t date) {
  return date > 1'000'000'000'000 ? date / 1'000'000'000 : date;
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

struct LocalYearHour {
  std::int32_t year;
  std::int32_t hour;
};

class LocalClock {
 public:
  // The local year and hour of Unix time `unix_seconds`, or nothing when the
  // calendar cannot represent it.
  std::optional<LocalYearHour> at(std::int64_t unix_seconds);

 private:
  static constexpr std::int64_t kSlice = 900;
  std::int64_t m_slice = INT64_MIN;  // the cached slice index, if valid
  bool m_slice_uniform = false;
  LocalYearHour m_value{};
};

}  // namespace chatbloomed
