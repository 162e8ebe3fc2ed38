// The record's fields about days, habits and people: months and the busiest
// day, reactions, replies, who starts, streaks, late nights, last year and
// media. Every store is small enough to count its answers by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/analyze.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

using fixture::apple_seconds_local;
using fixture::Attachment;
using fixture::CurrentMessageRow;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;
using nlohmann::json;

json analyze(std::int32_t year) {
  auto result = analyze_messages(year);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return result.ok() ? json::parse(to_json(result.value())) : json();
}

// Nanoseconds of a local wall-clock time.
std::int64_t at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  return to_nanos(apple_seconds_local(year, month, day, hour, minute, second));
}

class ReviewHabitsTest : public ::testing::Test {
 protected:
  ScopedTimeZone m_tz{"America/New_York"};
  TempHome m_home;
};

TEST_F(ReviewHabitsTest, EmptyYear) {
  MessagesStore store(m_home);
  auto h = store.add_handle("+15550100001");
  store.sent(h, at(2023, 6, 1));
  const json r = analyze(2025);
  EXPECT_EQ(r["messagesByMonth"],
            json::parse(R"({"1":0,"2":0,"3":0,"4":0,"5":0,"6":0,"7":0,"8":0,"9":0,"10":0,"11":0,"12":0})"));
  EXPECT_TRUE(r["busiestDay"].is_null());
  EXPECT_EQ(r["reactions"], json::parse(R"({"given":0,"received":0,"topGiven":[]})"));
  EXPECT_EQ(r["replies"], json::parse(R"({"yourMedianMinutes":0.0,"fastest":null})"));
  EXPECT_EQ(r["starts"], json::parse(R"({"youStartedPercentage":0.0,"startsMost":null})"));
  EXPECT_TRUE(r["longestStreak"].is_null());
  EXPECT_EQ(r["nightOwl"], json::parse(R"({"percentage":0.0})"));
  // 2024 is empty too: the year before counts only when it has messages.
  EXPECT_TRUE(r["previousYear"].is_null());
  EXPECT_EQ(r["media"], json::parse(R"({"photos":0,"videos":0,"voiceMessages":0,"links":0})"));
}

// New York springs forward on 9 March 2025 (02:00 EST becomes 03:00 EDT) and
// falls back on 2 November (01:00-01:59 happen twice).
TEST_F(ReviewHabitsTest, MonthsDaysAndNightsInLocalTime) {
  MessagesStore store(m_home);
  auto h = store.add_handle("+15550100001");
  // 31 December 2024, 23:30 local: already 2025 in UTC, still last year here.
  store.sent(h, at(2024, 12, 31, 23, 30));
  store.received(h, at(2025, 1, 1, 0, 10));
  store.sent(h, at(2025, 3, 9, 1, 30));  // night
  store.sent(h, at(2025, 3, 9, 3, 30));  // night, an hour after the one before
  store.received(h, at(2025, 3, 9, 23, 59));
  // Twice 01:30 on 2 November: EDT, then an hour later EST.
  const std::int64_t first_half_past_one = to_nanos(fixture::apple_seconds_utc(2025, 11, 2, 5, 30));
  store.sent(h, first_half_past_one);
  store.sent(h, first_half_past_one + to_nanos(3600));
  store.received(h, at(2025, 11, 2, 20));
  store.sent(h, at(2025, 12, 31, 5));  // 05:00 is morning
  // 31 December 2025, 23:30 local: 2026 in UTC, still this year here.
  store.received(h, at(2025, 12, 31, 23, 30));

  const json r = analyze(2025);
  EXPECT_EQ(r["totalMessages"], 9);
  EXPECT_EQ(r["messagesByMonth"],
            json::parse(R"({"1":1,"2":0,"3":3,"4":0,"5":0,"6":0,"7":0,"8":0,"9":0,"10":0,"11":3,"12":2})"));
  // 9 March and 2 November both have 3: the earlier wins.
  EXPECT_EQ(r["busiestDay"], json::parse(R"({"date":"2025-03-09","messages":3})"));
  // Sent: 01:30, 03:30, 01:30, 01:30, 05:00; four of five before 05:00.
  EXPECT_DOUBLE_EQ(r["nightOwl"]["percentage"].get<double>(), 80.0);
  EXPECT_EQ(r["previousYear"], json::parse(R"({"year":2024,"totalMessages":1})"));
  // A store without attachment tables has no photos, videos or voice messages.
  EXPECT_EQ(r["media"], json::parse(R"({"photos":0,"videos":0,"voiceMessages":0,"links":0})"));
}

TEST_F(ReviewHabitsTest, BusiestDayTieGoesToTheEarlierDay) {
  MessagesStore store(m_home);
  auto h = store.add_handle("+15550100001");
  for (int i = 0; i < 2; ++i) store.sent(h, at(2025, 8, 20, 10 + i));
  for (int i = 0; i < 2; ++i) store.sent(h, at(2025, 2, 5, 10 + i));
  store.sent(h, at(2025, 1, 1));
  EXPECT_EQ(analyze(2025)["busiestDay"], json::parse(R"({"date":"2025-02-05","messages":2})"));
}

TEST_F(ReviewHabitsTest, RepliesAndTheirMedian) {
  struct Step {
    bool sent;
    std::int64_t after;  // seconds after the step before
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    double median;
  } cases[] = {
      {"one reply a minute later", {{false, 0}, {true, 60}}, 1.0},
      {"two replies, the mean of both", {{false, 0}, {true, 60}, {false, 3600}, {true, 90}}, 1.3},
      {"three seconds, half a tenth, round up", {{false, 0}, {true, 3}}, 0.1},
      {"timed from their latest", {{false, 0}, {false, 600}, {true, 120}}, 2.0},
      {"only the first of the user's messages", {{false, 0}, {true, 60}, {true, 30}}, 1.0},
      {"exactly a day later still a reply", {{false, 0}, {true, 86'400}}, 1440.0},
      {"a day and a second later no reply", {{false, 0}, {true, 86'401}}, 0.0},
      {"the user writing first is no reply", {{true, 0}, {false, 60}}, 0.0},
      {"odd count, the middle one", {{false, 0}, {true, 6}, {false, 60}, {true, 600}, {false, 60}, {true, 3}}, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    MessagesStore store(home);
    auto h = store.add_handle("+15550100001");
    std::int64_t t = apple_seconds_local(2025, 5, 1, 9);
    for (const auto& step : c.steps) {
      t += step.after;
      step.sent ? store.sent(h, to_nanos(t)) : store.received(h, to_nanos(t));
    }
    const json r = analyze(2025);
    EXPECT_DOUBLE_EQ(r["replies"]["yourMedianMinutes"].get<double>(), c.median);
    EXPECT_TRUE(r["replies"]["fastest"].is_null());  // fewer than five replies
  }
}

// Five replies make a person a candidate for the fastest; of equal medians
// the one with more messages wins, then the lower identifier.
TEST_F(ReviewHabitsTest, FastestReplierNeedsFiveReplies) {
  MessagesStore store(m_home);
  auto slow = store.add_handle("+15550100001");
  auto quick = store.add_handle("+15550100002");
  auto quicker_but_four = store.add_handle("+15550100003");
  auto tied = store.add_handle("+15550100004");
  std::int64_t t = apple_seconds_local(2025, 4, 1, 9);
  auto replies = [&](std::int64_t h, int count, std::int64_t delay) {
    for (int i = 0; i < count; ++i) {
      store.received(h, to_nanos(t));
      store.sent(h, to_nanos(t + delay));
      t += 3600;
    }
  };
  replies(slow, 5, 600);
  replies(quick, 5, 120);
  replies(quicker_but_four, 4, 10);
  replies(tied, 5, 120);
  store.received(tied, to_nanos(t));  // one message more than `quick`
  const json r = analyze(2025);
  EXPECT_EQ(r["replies"]["fastest"],
            json::parse(R"({"displayName":"+15550100004","identifier":"+15550100004","medianMinutes":2.0})"));
  // 19 replies: five of 600 s, ten of 120 s, four of 10 s; the middle is 120 s.
  EXPECT_DOUBLE_EQ(r["replies"]["yourMedianMinutes"].get<double>(), 2.0);
}

TEST_F(ReviewHabitsTest, WhoStartsConversations) {
  MessagesStore store(m_home);
  auto a = store.add_handle("+15550100001");
  auto b = store.add_handle("+15550100002");
  const std::int64_t hour = 3600;
  std::int64_t t = apple_seconds_local(2025, 2, 1, 8);
  store.received(a, to_nanos(t));              // a starts: their first of the year
  store.sent(a, to_nanos(t + 8 * hour - 1));   // not a start: under eight hours
  store.sent(a, to_nanos(t + 16 * hour - 1));  // the user starts: eight hours exactly
  store.received(a, to_nanos(t + 40 * hour));  // a starts
  store.sent(b, to_nanos(t + 1));              // the user starts with b
  store.received(b, to_nanos(t + 20 * hour));  // b starts
  store.received(b, to_nanos(t + 30 * hour));  // b starts: messages with a in between don't count
  store.received(b, to_nanos(t + 30 * hour + 60));
  store.received(b, to_nanos(t + 30 * hour + 120));
  const json r = analyze(2025);
  // Six starts, two by the user. a and b started two each; b has one more message.
  EXPECT_DOUBLE_EQ(r["starts"]["youStartedPercentage"].get<double>(), 2.0 / 6.0 * 100.0);
  EXPECT_EQ(r["starts"]["startsMost"],
            json::parse(R"({"displayName":"+15550100002","identifier":"+15550100002","count":2})"));
}

TEST_F(ReviewHabitsTest, LongestStreakOfLocalDays) {
  MessagesStore store(m_home);
  // One person on two handles (iMessage and SMS): one streak.
  auto a_imessage = store.add_handle("+15550100001");
  auto a_sms = store.add_handle("+1 (555) 010-0001");
  auto b = store.add_handle("+15550100002");
  auto c = store.add_handle("+15550100003");
  // a: 8, 9 (the day of the change), 10 March, each at 23:30 local, which in
  // UTC falls on the next day; then 12 March, a gap.
  store.sent(a_imessage, at(2025, 3, 8, 23, 30));
  store.received(a_sms, at(2025, 3, 9, 23, 30));
  store.sent(a_imessage, at(2025, 3, 10, 23, 30));
  store.sent(a_imessage, at(2025, 3, 12));
  // b: three days too, with more messages, and an earlier two-day streak.
  store.sent(b, at(2025, 1, 1));
  store.sent(b, at(2025, 1, 2));
  for (int day = 20; day <= 22; ++day) {
    store.sent(b, at(2025, 6, day, 9));
    store.received(b, at(2025, 6, day, 10));
  }
  // c: one day only.
  store.sent(c, at(2025, 7, 1));
  const json r = analyze(2025);
  EXPECT_EQ(r["longestStreak"], json::parse(R"({"displayName":"+15550100002","identifier":"+15550100002","days":3,)"
                                            R"("start":"2025-06-20","end":"2025-06-22"})"));
}

TEST_F(ReviewHabitsTest, LongestStreakTiesGoToTheLowerIdentifier) {
  MessagesStore store(m_home);
  auto b = store.add_handle("+15550100002");
  auto a = store.add_handle("+15550100001");
  for (int day = 1; day <= 2; ++day) {
    store.sent(b, at(2025, 9, day));
    store.sent(a, at(2025, 10, day));
  }
  EXPECT_EQ(analyze(2025)["longestStreak"]["identifier"], "+15550100001");
}

TEST_F(ReviewHabitsTest, ReactionsAreCountedButAreNoMessages) {
  MessagesStore store(m_home);
  store.add_current_columns();
  auto h = store.add_handle("+15550100001");
  auto reaction = [&](bool mine, std::int64_t type, std::int64_t date, fixture::Value emoji = nullptr) {
    CurrentMessageRow row;
    row.message = {nullptr, h, std::int64_t{mine ? 1 : 0}, date};
    row.reaction = type;
    row.reaction_emoji = emoji;
    store.add_current_message(row);
  };
  store.received(h, at(2025, 3, 1, 9), "hi");
  store.sent(h, at(2025, 3, 1, 9, 5), "hey");
  for (int i = 0; i < 3; ++i) reaction(true, 2003, at(2025, 3, 1, 10, i));  // laughed
  for (int i = 0; i < 2; ++i) reaction(true, 2000, at(2025, 3, 1, 11, i));  // loved
  for (int i = 0; i < 2; ++i) reaction(true, 2006, at(2025, 3, 1, 12, i), "🔥");
  reaction(true, 2001, at(2025, 3, 1, 13));       // liked, once
  reaction(true, 3003, at(2025, 3, 1, 14));       // a removal
  reaction(true, 2007, at(2025, 3, 1, 15));       // a sticker reaction
  reaction(true, 2000, at(2024, 12, 31, 23, 0));  // last year
  reaction(false, 2000, at(2025, 3, 2));
  reaction(false, 2004, at(2025, 3, 2, 13));
  reaction(false, 3000, at(2025, 3, 2, 14));
  const json r = analyze(2025);
  EXPECT_EQ(r["totalMessages"], 2);
  EXPECT_EQ(r["busiestDay"]["messages"], 2);
  // Laughed 3, then loved and 🔥 with 2 each in type order; liked is fourth.
  EXPECT_EQ(r["reactions"], json::parse(R"({"given":8,"received":2,"topGiven":[{"reaction":"😂","count":3},)"
                                        R"({"reaction":"❤️","count":2},{"reaction":"🔥","count":2}]})"));
}

TEST_F(ReviewHabitsTest, MediaOfTheYear) {
  MessagesStore store(m_home);
  store.add_current_columns();
  store.add_attachment_tables();
  auto h = store.add_handle("+15550100001");
  auto message = [&](bool mine, std::int64_t date, fixture::Value text = nullptr, fixture::Value balloon = nullptr,
                     std::int64_t audio = 0) {
    CurrentMessageRow row;
    row.message = {text, h, std::int64_t{mine ? 1 : 0}, date};
    row.balloon = balloon;
    row.audio = audio;
    return store.add_current_message(row);
  };
  auto two_photos = message(true, at(2025, 4, 1));
  store.attach(two_photos, {"image/jpeg", "public.jpeg"});
  store.attach(two_photos, {"image/heic", "public.heic"});
  store.attach(message(false, at(2025, 4, 2)), {"video/quicktime", "com.apple.quicktime-movie"});
  store.attach(message(false, at(2025, 4, 3)), {"image/png", "public.png", 1});  // a sticker
  store.attach(message(true, at(2025, 4, 4), nullptr, nullptr, 1), {"audio/x-caf", "com.apple.coreaudio-format"});
  store.attach(message(false, at(2025, 4, 5)), {nullptr, "com.apple.coreaudio-format"});
  store.attach(message(false, at(2024, 4, 5)), {"image/jpeg", "public.jpeg"});  // last year
  store.attach(message(false, at(2025, 4, 6)), {"application/pdf", "com.adobe.pdf"});
  message(true, at(2025, 4, 7), "look https://example.org/a");
  message(false, at(2025, 4, 8), "https://example.org/b", "com.apple.messages.URLBalloonProvider");
  message(false, at(2025, 4, 9), nullptr, "com.apple.messages.URLBalloonProvider");
  message(false, at(2025, 4, 10), "no link here");
  // A photo sent as a sticker reaction is no message and no photo.
  CurrentMessageRow sticker;
  sticker.message = {nullptr, h, std::int64_t{1}, at(2025, 4, 11)};
  sticker.reaction = std::int64_t{1000};
  store.attach(store.add_current_message(sticker), {"image/png", "public.png"});
  EXPECT_EQ(analyze(2025)["media"], json::parse(R"({"photos":2,"videos":1,"voiceMessages":2,"links":3})"));
}

TEST_F(ReviewHabitsTest, PreviousYearWithAndWithoutTheDateIndex) {
  for (bool index : {false, true}) {
    SCOPED_TRACE(index ? "date index" : "no date index");
    TempHome home;
    MessagesStore store(home);
    store.add_current_columns();
    if (index) store.exec("CREATE INDEX message_idx_date ON message(date)");
    auto h = store.add_handle("+15550100001");
    store.sent(h, at(2024, 1, 1, 0, 5));  // 05:05 UTC: 2024 everywhere
    store.sent(h, at(2024, 6, 1));        // far from any New Year
    store.sent(h, at(2024, 6, 2));
    store.received(h, at(2024, 12, 31, 23));  // 2025 in UTC
    store.sent(h, at(2023, 12, 31, 22));
    store.sent(h, at(2025, 1, 1, 1));
    CurrentMessageRow reaction;
    reaction.message = {nullptr, h, std::int64_t{1}, at(2024, 6, 3)};
    reaction.reaction = std::int64_t{2000};
    store.add_current_message(reaction);
    EXPECT_EQ(analyze(2025)["previousYear"], json::parse(R"({"year":2024,"totalMessages":4})"));
  }
}

}  // namespace
}  // namespace chatbloomed::analysis
