// The list of years: which local years hold messages and how many, counted
// as the year's analysis counts them, whichever way the store is read.
#include "analysis/years.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "base/messages_time.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

using fixture::apple_seconds_local;
using fixture::apple_seconds_utc;
using fixture::Blob;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;

// Tests create this index on message(date) so that the index-backed count can be used. One test
// drops it by name to check the count without it.
constexpr const char* kDateIndex = "CREATE INDEX message_idx_date ON message(date)";

// Folds success and failure into one string, so a single EXPECT_EQ can check either the JSON or
// the error text.
std::string years_json(const YearListOptions& options = {}) {
  auto result = list_years(options);
  return result.ok() ? to_json(result.value()) : "error: " + result.error();
}

// The list as the analysis sees it, year by year over [from, to].
std::string years_from_analysis(int from, int to) {
  // Walks from `to` down to `from`, so the list comes out newest first like list_years. Years
  // without messages are left out, and the first failing year's error is returned.
  std::vector<YearCount> years;
  for (int year = to; year >= from; --year) {
    auto stats = analyze_messages(year);
    if (!stats.ok()) return "error: " + stats.error();
    if (stats.value().totalMessages > 0) years.push_back({year, stats.value().totalMessages});
  }
  return to_json(years);
}

// The list for these stored dates, each read in the local zone by the C
// library's calendar rather than the product's.
std::string years_by_libc(const std::vector<std::int64_t>& dates) {
  // std::greater keeps the map newest year first, matching the order of list_years.
  std::map<int, std::int64_t, std::greater<>> counts;
  for (std::int64_t date : dates) {
    // Above 10^12 a date counts nanoseconds; all of these are positive.
    const std::int64_t seconds = date > 1'000'000'000'000 ? date / 1'000'000'000 : date;
    // 978,307,200 is the Unix time of 2001-01-01 UTC, the Apple reference date. Stored date 0
    // becomes 2001-01-01 00:00 UTC, which localtime_r reads as 2000 in America/New_York.
    const std::time_t unix_time = static_cast<std::time_t>(seconds + 978'307'200);
    std::tm local{};
    localtime_r(&unix_time, &local);
    ++counts[local.tm_year + 1900];
  }
  std::string json = "[";
  for (const auto& [year, count] : counts) {
    // The size test puts a comma before every entry after the first.
    if (json.size() > 1) json += ",";
    json += R"({"year":)" + std::to_string(year) + R"(,"messages":)" + std::to_string(count) + "}";
  }
  return json + "]";
}

TEST(YearsJson, NewestFirstWithYearThenMessages) {
  // An empty list prints as "[]". Entries keep the order given, and even a negative year is
  // printed as it is.
  EXPECT_EQ(to_json(std::vector<YearCount>{}), "[]");
  EXPECT_EQ(to_json(std::vector<YearCount>{{2026, 11095}, {-1, 1}}),
            R"([{"year":2026,"messages":11095},{"year":-1,"messages":1}])");
}

TEST(Years, LocalNewYearDecidesTheYear) {
  // In mixed, odd-numbered rows are stored in seconds and even ones in nanoseconds.
  enum Scale { seconds, nanos, mixed };
  for (const char* tz : {"UTC", "America/New_York", "Pacific/Auckland", "Asia/Kathmandu"}) {
    for (Scale scale : {seconds, nanos, mixed}) {
      SCOPED_TRACE(std::string(tz) + " scale " + std::to_string(scale));
      ScopedTimeZone zone(tz);
      TempHome home;
      MessagesStore store(home);
      store.exec(kDateIndex);
      auto h = store.add_handle("+15550100001");
      int i = 0;
      auto add = [&](std::int64_t s) {
        ++i;
        store.sent(h, scale == seconds || (scale == mixed && i % 2) ? s : to_nanos(s));
      };
      add(apple_seconds_local(2016, 7, 1, 12));  // a lone year long ago
      // The two rows one second apart straddle local midnight, so they must land in 2024 and 2025.
      add(apple_seconds_local(2024, 12, 31, 23, 59, 59));
      add(apple_seconds_local(2025, 1, 1, 0, 0, 0));
      add(apple_seconds_local(2025, 1, 1, 0, 30));
      for (int month = 2; month <= 12; ++month) add(apple_seconds_local(2025, month, 15, 9));
      add(apple_seconds_local(2025, 12, 31, 23, 30));
      add(apple_seconds_local(2026, 1, 1, 0, 10));
      // 2016 1, 2024 1, 2025 14, 2026 1.
      const std::string expected =
          R"([{"year":2026,"messages":1},{"year":2025,"messages":14},{"year":2024,"messages":1},)"
          R"({"year":2016,"messages":1}])";
      EXPECT_EQ(years_json(), expected);
      // The index-backed and row-by-row counts must agree with each other and with the per-year
      // analysis.
      EXPECT_EQ(years_json({.count_through_index = false}), expected);
      EXPECT_EQ(years_from_analysis(2015, 2027), expected);
    }
  }
}

// Dates packed around every UTC New Year and the edges of the stretches the
// index counts at once, in both scales: the shortcut, the row-by-row read, a
// store without the index and the analysis must all give the list the C
// library's calendar gives.
TEST(Years, EveryWayOfReadingGivesTheAnalysisCounts) {
  // The zones sit on both sides of UTC, some with offsets that are not whole hours, so UTC's New
  // Year is not local New Year.
  for (const char* tz : {"America/New_York", "Pacific/Auckland", "Asia/Kathmandu", "Australia/Lord_Howe"}) {
    SCOPED_TRACE(tz);
    ScopedTimeZone zone(tz);
    TempHome home;
    MessagesStore store(home);
    store.exec(kDateIndex);
    auto h = store.add_handle("+15550100001");
    std::vector<std::int64_t> dates;
    auto sent = [&](std::int64_t date) {
      store.sent(h, date);
      dates.push_back(date);
    };
    auto received = [&](std::int64_t date) {
      store.received(h, date);
      dates.push_back(date);
    };
    for (int year = 2014; year <= 2026; ++year) {
      const std::int64_t new_year = apple_seconds_utc(year, 1, 1);
      // Its seconds and nanosecond bounds are the stretch probed below, one before, on and one
      // after each edge.
      const base::DateRanges inner = base::local_year_date_ranges(year, -base::kZoneOffsetMargin);
      // Offsets run from about 13.9 h before UTC midnight to its last second: 2,700 s is 45 min,
      // 20,700 s is 5 h 45 min and 46,800 s is 13 h.
      for (std::int64_t offset : {-50'000, -3'600, -1, 0, 1, 2'700, 20'700, 46'800, 86'399}) {
        sent(new_year + offset);
        // The last nanosecond of the same second, stored in the nanosecond scale.
        received(to_nanos(new_year + offset) + 999'999'999);
      }
      for (std::int64_t edge : {inner.seconds_from - 1, inner.seconds_from, inner.seconds_to, inner.seconds_to + 1}) {
        sent(edge);
        sent(to_nanos(edge));
      }
      for (std::int64_t edge : {inner.nanos_from - 1, inner.nanos_from, inner.nanos_to, inner.nanos_to + 1}) {
        received(edge);
      }
      // A plain mid-year row, so every year holds one date away from all edges.
      sent(to_nanos(apple_seconds_utc(year, 6, 1)));
    }
    // The expected list comes from the C library over the very dates written, not from the
    // product's calendar.
    const std::string expected = years_by_libc(dates);
    EXPECT_EQ(years_from_analysis(2012, 2028), expected);
    EXPECT_EQ(years_json(), expected);
    EXPECT_EQ(years_json({.count_through_index = false}), expected);
    // Without the index, only the default options are checked again.
    store.exec("DROP INDEX message_idx_date");
    EXPECT_EQ(years_json(), expected);
  }
}

TEST(Years, RowsWithoutAUsableTimeAreSkipped) {
  ScopedTimeZone zone("UTC");
  // Declared INTEGER, SQLite keeps only REALs with a fraction as REAL; with
  // no declared type a whole REAL stays REAL too. Both are skipped.
  for (const char* table :
       {"", "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text, handle_id, is_from_me, date)"}) {
    // The empty entry keeps the fixture's own message table.
    SCOPED_TRACE(*table ? "untyped date column" : "INTEGER date column");
    TempHome home;
    MessagesStore store(home);
    if (*table) {
      store.exec("DROP TABLE message");
      store.exec(table);
    }
    store.exec(kDateIndex);
    auto h = store.add_handle("+15550100001");
    const std::int64_t mid_2025 = apple_seconds_utc(2025, 6, 1);
    store.sent(h, mid_2025);
    store.sent(h, to_nanos(mid_2025));
    for (fixture::Value date :
         {fixture::Value(nullptr), fixture::Value(std::int64_t{0}), fixture::Value(static_cast<double>(mid_2025) + 0.5),
          fixture::Value(static_cast<double>(to_nanos(mid_2025 + 1))), fixture::Value(std::string("2025-06-01")),
          fixture::Value(Blob{"\x01"}), fixture::Value(INT64_MIN), fixture::Value(INT64_MAX)}) {
      // Each row is text "x", from the user, on the one handle, with the date under test.
      store.add_message({std::string("x"), h, std::int64_t{1}, date});
    }
    // INT64_MAX is a nanosecond date in 2293; a whole REAL in an INTEGER
    // column is stored as the integer and counts.
    const int in_2025 = *table ? 2 : 3;
    const std::string expected =
        R"([{"year":2293,"messages":1},{"year":2025,"messages":)" + std::to_string(in_2025) + "}]";
    EXPECT_EQ(years_json(), expected);
    EXPECT_EQ(years_json({.count_through_index = false}), expected);
    // The analysis must skip exactly the same rows.
    EXPECT_EQ(analyze_messages(2025).value().totalMessages, in_2025);
    EXPECT_EQ(analyze_messages(2293).value().totalMessages, 1);
  }
}

TEST(Years, EmptyStoreHasNoYears) {
  TempHome home;
  MessagesStore store(home);
  store.exec(kDateIndex);
  // An empty store gives an empty list, not an error.
  EXPECT_EQ(years_json(), "[]");
}

TEST(Years, ErrorsAreTheAnalysisErrors) {
  namespace fs = std::filesystem;
  TempHome home;
  const std::string path = home.messages_db().string();
  // The analysis must fail, and list_years must give its exact error text.
  auto both = [] {
    auto analysis = analyze_messages(2025);
    EXPECT_FALSE(analysis.ok());
    EXPECT_EQ(years_json(), "error: " + (analysis.ok() ? "" : analysis.error()));
  };
  // The home has no database file yet.
  EXPECT_EQ(years_json(), "error: Failed to open database: unable to open database file: " + path);
  both();

  fs::create_directories(home.messages_db().parent_path());
  {
    std::ofstream junk(path, std::ios::binary);
    // 4,096 bytes with no SQLite header: the file opens, but reading fails.
    junk << std::string(4096, 'x');
  }
  EXPECT_EQ(years_json(), "error: file is not a database");
  both();
  // Removed so that the store below is created fresh.
  fs::remove(path);

  {
    // The scope closes the store before it is read.
    MessagesStore store(home);
    store.exec("DROP TABLE message");
  }
  // The missing-table error carries no "Failed to open database" prefix.
  EXPECT_EQ(years_json(), "error: no such table: message");
}

TEST(Years, CommandLineToolPrintsTheList) {
  TempHome home;
  {
    MessagesStore store(home);
    store.exec(kDateIndex);
    auto h = store.add_handle("+15550100001");
    store.sent(h, to_nanos(apple_seconds_utc(2025, 8, 8, 8)));
    store.received(h, apple_seconds_utc(2016, 8, 8, 8));
  }
  // TZ=UTC keeps the 08:00 UTC dates in the years they name.
  auto ok = fixture::run_process({CHATBLOOMED_ANALYZE_TOOL, "--years"}, {{"TZ", "UTC"}});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.out, R"([{"year":2025,"messages":1},{"year":2016,"messages":1}])"
                    "\n");

  // --years with --year is a usage error, exit 2, whichever comes first.
  for (std::vector<std::string> argv :
       {std::vector<std::string>{"--years", "--year", "2025"}, std::vector<std::string>{"--year", "2025", "--years"}}) {
    argv.insert(argv.begin(), CHATBLOOMED_ANALYZE_TOOL);
    EXPECT_EQ(fixture::run_process(argv).exit_code, 2);
  }

  TempHome empty;
  // A HOME without a store: exit 1, nothing on stdout, and stderr starting with the open error
  // (rfind at 0 is a prefix test).
  auto failed = fixture::run_process({CHATBLOOMED_ANALYZE_TOOL, "--years"}, {{"HOME", empty.path().string()}});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err.rfind("Failed to open database: ", 0), 0u) << failed.err;
}

}  // namespace
}  // namespace chatbloomed::analysis
