// Messages time: the calendar arithmetic checked against dates written out
// by hand, and the local clock against the C library's own reading of the
// zone, across the instants where a zone's offset changes: daylight saving
// days and offsets that are no whole quarter hour.
#include "base/messages_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixture_store.h"

namespace chatbloomed::base {
namespace {

using fixture::ScopedTimeZone;

// Unix seconds of a UTC calendar time.
std::int64_t utc(int year, int month, int day, int hour = 0, int minute = 0) {
  return fixture::apple_seconds_utc(year, month, day, hour, minute) + kAppleEpochOffset;
}

TEST(CivilDays, KnownDaysAndRoundTrips) {
  struct Case {
    std::int64_t year;
    unsigned month, day;
    std::int64_t days;
  } cases[] = {
      {1970, 1, 1, 0},      {1969, 12, 31, -1},     {2000, 3, 1, 11'017},   {2000, 2, 29, 11'016},
      {2001, 1, 1, 11'323}, {1900, 3, 1, -25'508},  {1600, 1, 1, -135'140}, {2100, 3, 1, 47'541},
      {0, 3, 1, -719'468},  {-1, 12, 31, -719'529},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days);
    const CivilDate back = civil_from_days(c.days);
    EXPECT_EQ(back.year, c.year);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
  }
  // Every day of four centuries, one leap rule cycle, comes back as itself.
  for (std::int64_t days = -146'097; days <= 146'097; ++days) {
    const CivilDate date = civil_from_days(days);
    ASSERT_EQ(days_from_civil(date.year, date.month, date.day), days);
  }
}

TEST(WallClock, ReadsTheZonesOffsetAsUtc) {
  struct Case {
    const char* zone;
    std::int64_t unix_seconds;
    std::int64_t wall;  // the same instant on the zone's wall clock, read as UTC
  } cases[] = {
      {"UTC", utc(2025, 6, 1, 12), utc(2025, 6, 1, 12)},
      {"America/New_York", utc(2025, 1, 15, 12), utc(2025, 1, 15, 7)},
      {"America/New_York", utc(2025, 7, 15, 12), utc(2025, 7, 15, 8)},
      {"Asia/Kathmandu", utc(2025, 1, 1, 0), utc(2025, 1, 1, 5, 45)},
      {"Asia/Kathmandu", utc(1980, 1, 1, 0), utc(1980, 1, 1, 5, 30)},
      {"Pacific/Auckland", utc(2024, 12, 31, 11), utc(2025, 1, 1, 0)},
      {"Africa/Monrovia", utc(1960, 1, 1, 12), utc(1960, 1, 1, 11, 15) + 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.unix_seconds));
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(wall_clock_as_utc(c.unix_seconds), c.wall);
  }
}

// One zone and the stretches of time where its local date and hour are
// checked minute by minute against localtime_r.
struct ZoneCase {
  const char* zone;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // [from, to) in Unix seconds
};

void PrintTo(const ZoneCase& c, std::ostream* os) {
  *os << c.zone;
}

class LocalClockZones : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(LocalClockZones, AgreesWithTheCLibrary) {
  const ZoneCase& c = GetParam();
  ScopedTimeZone zone(c.zone);
  auto check = [](LocalClock& clock, std::int64_t t) {
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm tm{};
    ASSERT_TRUE(localtime_r(&when, &tm));
    const auto local = clock.at(t);
    ASSERT_TRUE(local) << t;
    ASSERT_EQ(local->year, tm.tm_year + 1900) << t;
    ASSERT_EQ(local->month, tm.tm_mon + 1) << t;
    ASSERT_EQ(local->day, tm.tm_mday) << t;
    ASSERT_EQ(local->hour, tm.tm_hour) << t;
  };
  for (const auto& [from, to] : c.spans) {
    // Forwards as a scan reads, then backwards, so that a remembered slice
    // is never taken for the next one.
    LocalClock forwards;
    for (std::int64_t t = from; t < to; t += 61) check(forwards, t);
    LocalClock backwards;
    for (std::int64_t t = to - 1; t >= from; t -= 59) check(backwards, t);
  }
}

std::pair<std::int64_t, std::int64_t> day_around(int year, int month, int day) {
  return {utc(year, month, day) - kSecondsPerDay, utc(year, month, day) + 2 * kSecondsPerDay};
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalClockZones,
                         ::testing::Values(
                             // Daylight saving days, spring and autumn.
                             ZoneCase{"America/New_York", {day_around(2025, 3, 9), day_around(2025, 11, 2)}},
                             ZoneCase{"Europe/Berlin", {day_around(2025, 3, 30), day_around(2025, 10, 26)}},
                             // Half an hour of daylight saving.
                             ZoneCase{"Australia/Lord_Howe", {day_around(2025, 4, 6), day_around(2025, 10, 5)}},
                             // Offsets off the quarter hour: Amsterdam's +00:19:32 until 1937,
                             // Monrovia's -00:44:30 until 1972, and the switch from +05:30 to
                             // +05:45 in Kathmandu in 1986.
                             ZoneCase{"Europe/Amsterdam", {day_around(1937, 7, 1), day_around(1936, 5, 15)}},
                             ZoneCase{"Africa/Monrovia", {day_around(1972, 1, 7)}},
                             ZoneCase{"Asia/Kathmandu", {day_around(1986, 1, 1)}},
                             // New Year far from UTC's.
                             ZoneCase{"Pacific/Kiritimati", {day_around(2025, 1, 1)}}),
                         [](const ::testing::TestParamInfo<ZoneCase>& info) {
                           std::string name = info.param.zone;
                           for (char& ch : name) {
                             if (ch == '/') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace chatbloomed::base
