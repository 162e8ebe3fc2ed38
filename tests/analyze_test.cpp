/*
 * Checks analyze_messages and its command-line tool against Messages stores built in a temporary
 * home under a fixed time zone. Each test writes rows through MessagesStore, runs the analysis for
 * one year and compares fields of the parsed JSON record, or the error text. Case loops give each
 * case its own home and store, so counts never carry over between cases.
 */
#include "analysis/analyze.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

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
using nlohmann::json;

constexpr std::int64_t kDay = 86'400;

// A failed analysis is recorded as a test failure but still returns JSON null, so the caller's
// field checks run and fail in turn.
json analyze(std::int32_t year) {
  auto result = analyze_messages(year);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return result.ok() ? json::parse(to_json(result.value())) : json();
}

std::string analyze_error(std::int32_t year) {
  auto result = analyze_messages(year);
  return result.ok() ? "<no error>" : result.error();
}

class AnalyzeTest : public ::testing::Test {
 protected:
  ScopedTimeZone m_tz{"UTC"};
  TempHome m_home;
};

TEST_F(AnalyzeTest, YearWithoutMessagesGivesAnEmptyRecord) {
  MessagesStore store(m_home);
  auto h = store.add_handle("+15550100001");
  store.sent(h, to_nanos(apple_seconds_utc(2024, 6, 1)), "last year");
  // Every field at its empty value; the JSON test pins what that looks like.
  BloomedStats empty;
  empty.year = 2025;
  // Only the 2024 message exists, so the 2025 record equals empty stats apart from its year and a
  // previous-year entry built from 2024 and 1.
  empty.previousYear = PreviousYear{2024, 1};
  EXPECT_EQ(to_json(analyze_messages(2025).value()), to_json(empty));
}

TEST_F(AnalyzeTest, GapsBetweenMessagesOfOneHandle) {
  // A sent message followed by another sent more than a day later counts as left on read, a gap of
  // 300 to 86,399 seconds is a double text, and exactly a day or under 300 seconds is neither; two
  // received messages more than a day apart count as you left on read, a day apart do not.
  struct Step {
    bool sent;
    std::int64_t after;  // seconds after the previous message of the handle
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int64_t left_you, you_left, double_texts;
  } cases[] = {
      {"sent, sent a day and a second later", {{true, 0}, {true, kDay + 1}}, 1, 0, 0},
      {"sent, sent exactly a day later", {{true, 0}, {true, kDay}}, 0, 0, 0},
      {"sent, sent 300 s later", {{true, 0}, {true, 300}}, 0, 0, 1},
      {"sent, sent 299 s later", {{true, 0}, {true, 299}}, 0, 0, 0},
      {"sent, sent 86,399 s later", {{true, 0}, {true, kDay - 1}}, 0, 0, 1},
      {"sent, received, sent two days apart", {{true, 0}, {false, 2 * kDay}, {true, 2 * kDay}}, 0, 0, 0},
      {"received, received two days apart", {{false, 0}, {false, 2 * kDay}}, 0, 1, 0},
      {"received, received a day apart", {{false, 0}, {false, kDay}}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    MessagesStore store(home);
    auto h = store.add_handle("+15550100001");
    auto other = store.add_handle("+15550100002");
    std::int64_t t = apple_seconds_utc(2025, 3, 1);
    for (const auto& step : c.steps) {
      t += step.after;
      if (step.sent) {
        store.sent(h, to_nanos(t));
      } else {
        store.received(h, to_nanos(t));
      }
      // Another conversation in between changes nothing for this one.
      store.received(other, to_nanos(t + 1));
    }
    json r = analyze(2025);
    json mine;
    // The handle is found by identifier rather than by rank, because the interleaved handle is
    // also among the top contacts.
    for (const auto& contact : r["topContacts"]) {
      if (contact["identifier"] == "+15550100001") mine = contact;
    }
    EXPECT_EQ(mine["leftYouOnRead"], c.left_you);
    EXPECT_EQ(mine["youLeftOnRead"], c.you_left);
    EXPECT_EQ(r["doubleTextsSent"], c.double_texts);
    EXPECT_EQ(r["leftOnReadKing"].is_null(), c.left_you == 0);
  }
}

TEST_F(AnalyzeTest, FirstMessageOfTheYearHasNoPredecessor) {
  MessagesStore store(m_home);
  auto h = store.add_handle("+15550100001");
  // The earlier year's message is not taken as the predecessor of the next one, whose 16-day gap
  // would otherwise count as left on read; the message ten minutes later is a double text.
  store.sent(h, to_nanos(apple_seconds_utc(2024, 12, 20)));
  store.sent(h, to_nanos(apple_seconds_utc(2025, 1, 5)));
  store.sent(h, to_nanos(apple_seconds_utc(2025, 1, 5) + 600));
  json r = analyze(2025);
  EXPECT_EQ(r["timesLeftOnRead"], 0);
  EXPECT_EQ(r["doubleTextsSent"], 1);
  EXPECT_EQ(r["totalMessagesSent"], 2);
}

TEST_F(AnalyzeTest, ContactsAreRankedAndPicked) {
  MessagesStore store(m_home);
  std::int64_t t = apple_seconds_utc(2025, 2, 1, 9);
  std::vector<std::int64_t> handles;
  // Identifiers run from +15550101000 to +15550101011, so handle 11, with 12 messages, is the top
  // contact.
  for (int i = 0; i < 12; ++i) handles.push_back(store.add_handle("+1555010" + std::to_string(1000 + i)));
  // Handle i gets i + 1 messages, received two days apart: i you-left counts.
  for (int i = 0; i < 12; ++i) {
    for (int k = 0; k <= i; ++k) store.received(handles[i], to_nanos(t + k * 2 * kDay));
  }
  // A handle missing from the handle table, and a message without a handle.
  store.sent(999, to_nanos(t));
  // Handle 999 gets one left-on-read count under the name Unknown and is the thirteenth unique
  // contact; handle 0 adds a message and the only words but no contact.
  store.sent(999, to_nanos(t + 2 * kDay));
  store.sent(0, to_nanos(t), "handle");
  json r = analyze(2025);
  ASSERT_EQ(r["topContacts"].size(), 10u);
  EXPECT_EQ(r["topContacts"][0]["identifier"], "+15550101011");
  EXPECT_EQ(r["topContacts"][0]["displayName"], "+15550101011");
  EXPECT_EQ(r["topContacts"][0]["totalMessages"], 12);
  EXPECT_EQ(r["topContacts"][0]["youLeftOnRead"], 11);
  EXPECT_EQ(r["topContacts"][9]["totalMessages"], 3);
  EXPECT_EQ(r["uniqueContacts"], 13);
  // The twelve handles hold 1 + 2 + ... + 12 = 78 messages and 0 + 1 + ... + 11 = 66 you-left
  // counts, plus the 3 sent.
  EXPECT_EQ(r["totalMessages"], 78 + 3);
  EXPECT_EQ(r["totalMessagesSent"], 3);
  EXPECT_EQ(r["timesYouLeftOnRead"], 66);
  EXPECT_EQ(r["youGhostedMost"], json::parse(R"({"displayName":"+15550101011","count":11})"));
  EXPECT_EQ(r["leftOnReadKing"], json::parse(R"({"displayName":"Unknown","count":1})"));
  EXPECT_DOUBLE_EQ(r["topContactPercentage"].get<double>(), 12.0 / 81.0 * 100.0);
  // The expected rate is the 3 sent messages over 365 days, not all 81 messages.
  EXPECT_DOUBLE_EQ(r["messagesPerDay"].get<double>(), 3 / 365.0);
  EXPECT_EQ(r["topWords"], json::parse(R"([{"word":"handle","count":1}])"));
  // Every message lies a whole number of days after 09:00, so all 81 fall in hour 9.
  EXPECT_EQ(r["messagesByHour"], json::parse(R"({"9":81})"));
  EXPECT_EQ(r["peakHour"], 9);
}

TEST_F(AnalyzeTest, OneContactWithEveryMessageHasAHundredPercent) {
  MessagesStore store(m_home);
  auto h = store.add_handle("sam@example.com");
  store.sent(h, to_nanos(apple_seconds_utc(2025, 5, 5)));
  store.received(h, to_nanos(apple_seconds_utc(2025, 5, 6)));
  auto result = analyze_messages(2025);
  ASSERT_TRUE(result.ok());
  // The raw text is searched because parsing would hide whether 100 is written as 100.0.
  EXPECT_NE(to_json(result.value()).find(R"("topContactPercentage":100.0,)"), std::string::npos);
}

TEST_F(AnalyzeTest, UnreadableColumnsTakeTheirDefaults) {
  MessagesStore store(m_home);
  auto h = store.add_handle("+15550100001");
  std::int64_t t = to_nanos(apple_seconds_utc(2025, 7, 1, 10));
  // Rows are written as text, handle, is_from_me and date, each row carrying one unusual value.
  store.add_message({std::string("counted words"), h, std::int64_t{2}, t});     // is_from_me 2: received
  store.add_message({Blob{"blob words"}, h, std::int64_t{1}, t + 1});           // blob text: absent
  store.add_message({std::string("bad \xff utf"), h, std::int64_t{1}, t + 2});  // invalid UTF-8: absent
  store.add_message({std::string("real words"), h, std::int64_t{1}, 4.5e17});   // REAL date: skipped
  store.add_message({std::string("null date"), h, std::int64_t{1}, nullptr});   // NULL date: skipped
  store.add_message({std::string("zero date"), h, std::int64_t{1}, std::int64_t{0}});
  store.add_message({std::string("text date"), h, std::int64_t{1}, std::string("x")});
  store.add_message({std::string("nullhandle"), nullptr, nullptr, t + 3});  // received, no handle
  store.add_message({std::string("huge"), h, std::int64_t{1}, INT64_MIN});
  store.add_message({std::string("huge"), h, std::int64_t{1}, INT64_MAX});
  json r = analyze(2025);
  // Received counts the is_from_me 2 row and the handle-less row; sent counts the blob and bad
  // UTF-8 rows, whose text is dropped; rows with an unusable date count for nothing.
  EXPECT_EQ(r["totalMessagesReceived"], 2);
  EXPECT_EQ(r["totalMessagesSent"], 2);
  // The handle-less message belongs to no contact, leaving one received message for the handle.
  EXPECT_EQ(r["topContacts"][0]["messagesReceived"], 1);
  // The readable texts that are counted both belong to received messages, and they give no words.
  EXPECT_TRUE(r["topWords"].empty());
}

TEST_F(AnalyzeTest, SecondsAndNanosecondsGiveTheSameRecord) {
  std::string records[3];
  for (int scale = 0; scale < 3; ++scale) {
    SCOPED_TRACE(scale);
    TempHome home;
    MessagesStore store(home);
    auto a = store.add_handle("+15550100001");
    auto b = store.add_handle("+15550100002");
    std::int64_t t = apple_seconds_utc(2025, 1, 1, 0, 0, 30);
    std::int64_t offsets[] = {0, 400, 2 * kDay, 2 * kDay + 50, 5 * kDay, 9 * kDay};
    for (int i = 0; i < 6; ++i) {
      std::int64_t s = t + offsets[i];
      // 0: all seconds, 1: all nanoseconds, 2: mixed.
      std::int64_t date = scale == 0 ? s : scale == 1 ? to_nanos(s) : (i % 2 ? to_nanos(s) : s);
      // Indexes 2 and 5 are received, from b and from a; the rest are sent, the odd ones to b,
      // with an emoji so topEmojis has something to compare.
      if (i % 3 == 2) {
        store.received(i % 2 ? a : b, date, "hi there");
      } else {
        store.sent(i % 2 ? b : a, date, "yo there \U0001F600");
      }
    }
    records[scale] = to_json(analyze_messages(2025).value());
  }
  EXPECT_EQ(records[0], records[1]);
  // Mixed scales sort seconds before nanoseconds, so gaps may differ; what
  // each message counts for may not.
  for (const char* key :
       {"totalMessagesSent", "totalMessagesReceived", "messagesByHour", "topEmojis", "uniqueContacts"}) {
    EXPECT_EQ(json::parse(records[0])[key], json::parse(records[2])[key]) << key;
  }
}

TEST_F(AnalyzeTest, TheYearIsTheLocalCalendarYear) {
  struct Case {
    const char* tz;
    int y, mo, d, h, mi;  // local wall clock
    int year;             // expected local year
    int hour;
  } cases[] = {
      {"America/New_York", 2024, 12, 31, 23, 30, 2024, 23},  // already 2025 in UTC
      {"America/New_York", 2025, 12, 31, 23, 30, 2025, 23},
      {"America/New_York", 2025, 1, 1, 0, 0, 2025, 0},
      {"Pacific/Auckland", 2025, 1, 1, 0, 30, 2025, 0},   // still 2024 in UTC
      {"America/New_York", 2025, 3, 9, 3, 30, 2025, 3},   // just after spring forward
      {"America/New_York", 2025, 11, 2, 1, 30, 2025, 1},  // the repeated hour
      {"Europe/Berlin", 2025, 7, 1, 12, 0, 2025, 12},
      {"Asia/Kolkata", 2025, 12, 31, 23, 59, 2025, 23},     // half-hour offset
      {"Australia/Lord_Howe", 2025, 1, 1, 0, 15, 2025, 0},  // half-hour daylight saving
      {"Asia/Kathmandu", 2025, 6, 1, 5, 50, 2025, 5},       // +05:45
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.y) + "-" + std::to_string(c.mo));
    ScopedTimeZone tz(c.tz);
    TempHome home;
    MessagesStore store(home);
    auto h = store.add_handle("+15550100001");
    // The wall-clock time is converted in the case's zone, so New York's 23:30 on the last evening
    // of 2024 is a 2025 instant in UTC yet must count in 2024 at hour 23.
    std::int64_t s = apple_seconds_local(c.y, c.mo, c.d, c.h, c.mi);
    // Neighbours a minute either side exercise the clock's cache at a slice edge.
    store.received(h, to_nanos(s - 60));
    store.sent(h, to_nanos(s));
    store.received(h, to_nanos(s + 60));
    json r = analyze(c.year);
    EXPECT_EQ(r["totalMessagesSent"], 1);
    EXPECT_EQ(r["messagesByHour"][std::to_string(c.hour)].is_number(), true) << r["messagesByHour"];
    // Neither neighbouring year may count the sent message, whichever side of UTC the zone lies.
    EXPECT_EQ(analyze(c.year + 1)["totalMessagesSent"].get<int>() + analyze(c.year - 1)["totalMessagesSent"].get<int>(),
              0);
  }
}

// Damaged stores and their texts are in the broken-store table.
TEST_F(AnalyzeTest, ErrorsComeBackAsTheirTexts) {
  // Nothing is written to the home, so opening fails and the error names the expected database
  // path.
  EXPECT_EQ(analyze_error(2025),
            "Failed to open database: unable to open database file: " + m_home.messages_db().string());
}

TEST_F(AnalyzeTest, NoHomeDirectoryAtAll) {
  // Only a process whose user has no account record and no HOME can show
  // this; as root, become such a user in a child.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user without an account record";
  // The child unsets HOME after dropping to the user, so no home can be found and the analysis
  // answers with its error text.
  std::string answer = fixture::run_as(fixture::account_without_record(), [] {
    unsetenv("HOME");
    auto result = analyze_messages(2025);
    return result.ok() ? std::string("a record") : result.error();
  });
  EXPECT_EQ(answer, "Could not find Messages database");
}

TEST_F(AnalyzeTest, CommandLineToolPrintsTheRecordOrTheError) {
  MessagesStore store(m_home);
  auto h = store.add_handle("+15550100001");
  store.sent(h, to_nanos(apple_seconds_utc(2025, 8, 8, 8)), "tool works");
  // The tool's output must be the library's record followed by one newline.
  auto ok = fixture::run_process({CHATBLOOMED_ANALYZE_TOOL, "--year", "2025"}, {{"TZ", "UTC"}});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.out, to_json(analyze_messages(2025).value()) + "\n");

  TempHome empty;
  // With HOME pointing at an empty home the tool exits with 1, prints nothing on standard output
  // and reports the open failure on standard error.
  auto failed = fixture::run_process({CHATBLOOMED_ANALYZE_TOOL, "--year", "2025"}, {{"HOME", empty.path().string()}});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err.rfind("Failed to open database: ", 0), 0u) << failed.err;
}

}  // namespace
}  // namespace chatbloomed::analysis
