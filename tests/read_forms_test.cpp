// The narrowed ways of reading the store must give exactly the record that
// reading every message gives, for every shape of store.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "analysis/analyze.h"
#include "base/sqlite_db.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

using fixture::apple_seconds_utc;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;

enum class Dates { seconds, nanos, mixed };

// A store of several years around 2025 with sent and received messages,
// same-instant pairs, odd dates, group chats and a conversation without members.
// `in_date_order` writes the messages as they were sent, most of them to a
// one-to-one conversation, as a phone does: then the year's group messages
// are few among the join rows of the year's ROWIDs.
void fill(MessagesStore& store, Dates dates, bool date_index, bool in_date_order = false) {
  store.exec("BEGIN");
  if (date_index) store.exec("CREATE INDEX message_idx_date ON message(date)");
  std::vector<std::int64_t> handles;
  for (int i = 0; i < 6; ++i) handles.push_back(store.add_handle("+1555010" + std::to_string(1000 + i)));
  std::int64_t group = store.add_chat(std::string("chat1001"), nullptr, std::string("G1"));
  std::int64_t quiet = store.add_chat(std::string("chat1002"), std::string("Quiet"), nullptr);
  std::int64_t lonely = store.add_chat(std::string("chat1003"));
  std::int64_t direct = store.add_chat(std::string("+15550101004"));
  store.join_handle(direct, handles[4]);
  for (int k = 0; k < 3; ++k) {
    store.join_handle(group, handles[static_cast<std::size_t>(k)]);
    store.join_handle(quiet, handles[static_cast<std::size_t>(k + 3)]);
  }
  std::uint64_t seed = 12345;
  auto next = [&seed](std::uint64_t bound) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % bound;
  };
  std::int64_t start = apple_seconds_utc(2023, 1, 1);
  std::int64_t span = apple_seconds_utc(2027, 1, 1) - start;
  std::vector<std::int64_t> times;
  for (int i = 0; i < 600; ++i) {
    std::int64_t s = start + static_cast<std::int64_t>(next(static_cast<std::uint64_t>(span)));
    if (i % 50 == 0) s = apple_seconds_utc(2025, 1, 1) - 1 + static_cast<std::int64_t>(next(3));  // new-year edge
    times.push_back(s);
  }
  if (in_date_order) std::sort(times.begin(), times.end());
  for (int i = 0; i < 600; ++i) {
    const std::int64_t s = times[static_cast<std::size_t>(i)];
    bool as_nanos = dates == Dates::nanos || (dates == Dates::mixed && next(2) == 0);
    std::int64_t date = as_nanos ? to_nanos(s) + static_cast<std::int64_t>(next(1'000'000'000)) : s;
    std::int64_t handle = handles[next(handles.size())];
    bool from_me = next(2) == 0;
    std::string text = from_me ? "word" + std::to_string(next(7)) + " hey" : "reply";
    auto id = store.add_message({text, handle, std::int64_t{from_me}, date});
    if (i % 7 == 0) store.add_message({std::string("same instant"), handle, std::int64_t{!from_me}, date});
    store.join_message(in_date_order && next(4) != 0 ? direct : next(3) == 0 ? quiet : group, id);
    if (i % 97 == 0) store.join_message(lonely, id);
  }
  // Quiet conversations for the graveyard: two tied at 160 messages, one
  // whose text date sorts above every number, one with only NULL dates.
  std::int64_t old_start = apple_seconds_utc(2023, 2, 1);
  for (int g = 0; g < 4; ++g) {
    std::int64_t chat = store.add_chat(std::string("chat20") + std::to_string(g));
    store.join_handle(chat, handles[0]);
    for (int i = 0; i < 160; ++i) {
      fixture::Value date = to_nanos(old_start + i * 3600 + g);
      if (g == 3) date = nullptr;
      if (g == 2 && i == 0) date = std::string("later");
      store.join_message(chat, store.add_message({std::string("old"), handles[1], std::int64_t{i % 2}, date}));
    }
  }
  store.add_message({std::string("zero"), handles[0], std::int64_t{1}, std::int64_t{0}});
  store.add_message({std::string("null"), handles[0], std::int64_t{1}, nullptr});
  store.add_message({std::string("real"), handles[0], std::int64_t{1}, 7.5e17});
  store.add_message({std::string("text"), handles[0], std::int64_t{1}, std::string("2025")});
  store.exec("COMMIT");
}

struct Shape {
  Dates dates;
  bool date_index;
  fixture::JoinIndexes joins;
  bool in_date_order = false;
};

void PrintTo(const Shape& shape, std::ostream* os) {
  *os << "dates " << static_cast<int>(shape.dates) << " index " << shape.date_index << " join indexes "
      << (shape.joins == fixture::JoinIndexes::real) << " in date order " << shape.in_date_order;
}

// One store shape per test, so that CTest spreads them over its jobs.
class ReadForms : public ::testing::TestWithParam<Shape> {};

TEST_P(ReadForms, NarrowedReadsGiveTheSameRecord) {
  const Shape& shape = GetParam();
  TempHome home;
  {
    MessagesStore store(home, shape.joins);
    fill(store, shape.dates, shape.date_index, shape.in_date_order);
  }
  for (const char* zone : {"UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
    ScopedTimeZone tz(zone);
    for (std::int32_t year : {2024, 2025, 2026, 2001, 1970}) {
      SCOPED_TRACE(::testing::Message() << zone << " " << year);
      auto full = analyze_messages(year, kFullReads);
      ASSERT_TRUE(full.ok());
      ASSERT_TRUE(full.value().groupChatInsights.graveyard.has_value());
      for (YearRead read : {YearRead::cheapest, YearRead::date_order, YearRead::table_pass}) {
        SCOPED_TRACE(static_cast<int>(read));
        auto narrow = analyze_messages(year, ReadOptions{.year_read = read});
        ASSERT_TRUE(narrow.ok());
        EXPECT_EQ(to_json(narrow.value()), to_json(full.value()));
      }
    }
  }
}

// The table pass is chosen when the date index holds at least a third as
// many entries in the year's dates as the table has ROWIDs, or when there is
// no date index to read the year through.
TEST(YearReadChoice, TheTablePassIsChosenForABigShareOfTheTable) {
  struct Case {
    int in_year;
    bool date_index;
    YearRead expected;
    // How many of the year's dates are stored as seconds: the two scales
    // are asked apart, and the share is of both together.
    int as_seconds = 0;
  };
  const Case cases[] = {{32, true, YearRead::date_order},     {33, true, YearRead::table_pass},
                        {32, true, YearRead::date_order, 20}, {33, true, YearRead::table_pass, 20},
                        {33, true, YearRead::table_pass, 33}, {100, true, YearRead::table_pass},
                        {0, false, YearRead::table_pass}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in_year << " of 100 in the year, " << c.as_seconds
                                      << " as seconds, date index " << c.date_index);
    TempHome home;
    {
      MessagesStore store(home);
      if (c.date_index) store.exec("CREATE INDEX message_idx_date ON message(date)");
      const std::int64_t handle = store.add_handle("+15550101000");
      for (int i = 0; i < 100; ++i) {
        const std::int64_t seconds = apple_seconds_utc(i < c.in_year ? 2025 : 2020, 3, 1);
        store.sent(handle, i < c.as_seconds ? seconds : to_nanos(seconds));
      }
    }
    auto db = base::Database::open_readonly(home.messages_db().string());
    ASSERT_TRUE(db.ok());
    auto chosen = choose_year_read(db.value(), 2025);
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen.value(), c.expected);
  }
}

// Every date form with and without the date index, and once more with no
// index at all: on purpose, so the narrowed group queries are also compared
// where each of their joins is a scan.
INSTANTIATE_TEST_SUITE_P(Shapes, ReadForms,
                         ::testing::Values(Shape{Dates::seconds, true, fixture::JoinIndexes::real},
                                           Shape{Dates::seconds, false, fixture::JoinIndexes::real},
                                           Shape{Dates::nanos, true, fixture::JoinIndexes::real},
                                           Shape{Dates::nanos, false, fixture::JoinIndexes::real},
                                           Shape{Dates::mixed, true, fixture::JoinIndexes::real},
                                           Shape{Dates::mixed, false, fixture::JoinIndexes::real},
                                           Shape{Dates::mixed, false, fixture::JoinIndexes::none},
                                           Shape{Dates::nanos, true, fixture::JoinIndexes::real, true},
                                           Shape{Dates::mixed, true, fixture::JoinIndexes::real, true}));

}  // namespace
}  // namespace chatbloomed::analysis
