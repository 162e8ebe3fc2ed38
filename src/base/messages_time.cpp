/*
 * Turns Unix times into local calendar date and hour. LocalClock caches one UTC day at a time.
 * When localtime_r reports the same offset at the day's first and last second, later calls in that
 * day use only arithmetic and civil_from_days; otherwise each call goes to localtime_r. The
 * wall-clock helpers add the offset at an instant to that instant, so local time can be read as if
 * it were UTC.
 */
#include "base/messages_time.h"

#include <ctime>
#include <limits>

namespace chatbloomed::base {
namespace {

struct Resolved {
  LocalYearHour value;
  long offset;  // seconds east of UTC
};

// Fails when the value does not fit time_t, when localtime_r fails, or when the year falls outside
// int32.
std::optional<Resolved> resolve(std::int64_t unix_seconds) {
  if (unix_seconds < std::numeric_limits<std::time_t>::min() ||
      unix_seconds > std::numeric_limits<std::time_t>::max()) {
    return std::nullopt;
  }
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  std::int64_t year = static_cast<std::int64_t>(tm.tm_year) + 1900;
  if (year < INT32_MIN || year > INT32_MAX) return std::nullopt;
  return Resolved{{static_cast<std::int32_t>(year), tm.tm_hour, tm.tm_mon + 1, tm.tm_mday}, tm.tm_gmtoff};
}

// Floor division, so negative times land in the right slice.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // For example, floor_div(-1, 86400) is -1 rather than 0, so one second before 1970 lands on the
  // previous day.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::optional<LocalYearHour> LocalClock::at(std::int64_t unix_seconds) {
  const std::int64_t window = floor_div(unix_seconds, kWindowSeconds);
  if (window != m_window) {
    const std::int64_t first = window * kWindowSeconds;
    auto start = resolve(first);
    auto end = resolve(first + kWindowSeconds - 1);
    m_window = window;
    // A day where either end cannot be resolved is also marked non-uniform, so every call in it is
    // resolved on its own.
    m_window_uniform = start && end && start->offset == end->offset;
    if (m_window_uniform) m_offset = start->offset;
  }
  if (!m_window_uniform) {
    auto here = resolve(unix_seconds);
    if (!here) return std::nullopt;
    return here->value;
  }
  // Both ends resolved, so the calendar holds every instant between them.
  const std::int64_t local = unix_seconds + m_offset;
  // For example, a local value of 90061 gives day 1 and hour (90061 - 86400) / 3600 = 1.
  const std::int64_t days = floor_div(local, kSecondsPerDay);
  if (days != m_day) {
    m_day = days;
    m_date = civil_from_days(days);
  }
  return LocalYearHour{static_cast<std::int32_t>(m_date.year),
                       static_cast<std::int32_t>((local - days * kSecondsPerDay) / 3600),
                       static_cast<std::int32_t>(m_date.month), static_cast<std::int32_t>(m_date.day)};
}

std::int64_t wall_clock_as_utc(std::int64_t unix_seconds) {
  auto local = resolve(unix_seconds);
  // A time the calendar cannot resolve is returned unchanged instead of failing.
  return local ? saturating_add(unix_seconds, local->offset) : unix_seconds;
}

std::int64_t local_wall_clock_as_utc() {
  return wall_clock_as_utc(static_cast<std::int64_t>(std::time(nullptr)));
}

std::int32_t current_local_year() {
  const std::int64_t wall = local_wall_clock_as_utc();
  return static_cast<std::int32_t>(civil_from_days(floor_div(wall, kSecondsPerDay)).year);
}

}  // namespace chatbloomed::base
