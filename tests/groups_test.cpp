/*
 * Tests for the group chat analysis, the UTC year window, the graveyard cutoff, month naming and
 * names built from members, each run against a Messages store created in a temporary home.
 * GroupStore wraps a fixture MessagesStore. handle(i) creates the shared member handles on demand,
 * add() writes one conversation with its members and messages, and open() and analyze() read the
 * file back through a read-only connection. Each test or case builds its own store, so handle
 * numbering and chat row ids start fresh each time.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "groups/group_chats.h"
#include "support/fixture_store.h"

namespace chatbloomed::groups {
namespace {

using fixture::apple_seconds_utc;
using fixture::MessagesStore;
using fixture::TempHome;
using fixture::to_nanos;
using fixture::Value;

// Default message date, midday 1 June 2024 UTC. It lies inside the 2024 year and after analyze()'s
// default cutoff, so a default conversation counts for the year but can never be buried in the
// graveyard.
const std::int64_t kMid2024 = to_nanos(apple_seconds_utc(2024, 6, 1, 12));

// The defaults describe a two-member conversation "chat1" with no name and no group id, holding
// one received message at kMid2024. Designated initializers that override them must keep this
// field order.
struct Group {
  Value identifier = std::string("chat1");
  Value name = nullptr;
  Value group_id = nullptr;
  int participants = 2;
  int total = 1;
  int mine = 0;
  std::int64_t date = kMid2024;
};

// One Messages store in a temporary HOME, with a pool of member handles
// "+1555010000<i>" shared by the groups.
class GroupStore {
 public:
  explicit GroupStore(fixture::JoinIndexes joins = fixture::JoinIndexes::real) : m_store(m_home, joins) {}

  // Handles are appended until index i exists, so handle i is always "+1555010" followed by 1000 +
  // i. For example, i = 2 gives "+15550101002", and later calls return the same row id. Expected
  // names such as "+15550101000, +15550101001 & +15550101002" depend on this numbering.
  std::int64_t handle(int i) {
    while (static_cast<int>(m_handles.size()) <= i) {
      m_handles.push_back(m_store.add_handle("+1555010" + std::to_string(1000 + m_handles.size())));
    }
    return m_handles[static_cast<std::size_t>(i)];
  }

  // A conversation with `participants` members and `total` messages at
  // `date`, the first `mine` of them sent by the user.
  std::int64_t add(const Group& g) {
    // The chat, its member joins and its messages are written inside one transaction that is
    // committed before the chat id is returned.
    m_store.exec("BEGIN");
    auto chat = m_store.add_chat(g.identifier, g.name, g.group_id);
    for (int i = 0; i < g.participants; ++i) m_store.join_handle(chat, handle(i));
    for (int i = 0; i < g.total; ++i) {
      // Every message comes from handle(0) at the same date, and only the first `mine` of them are
      // sent. For example, total 100 with mine 19 gives 19 sent and 81 received.
      auto message = i < g.mine ? m_store.sent(handle(0), g.date) : m_store.received(handle(0), g.date);
      m_store.join_message(chat, message);
    }
    m_store.exec("COMMIT");
    return chat;
  }

  MessagesStore& store() { return m_store; }
  const TempHome& home() const { return m_home; }

  // Each call opens a new read-only connection, so it sees every write made before it. On failure
  // it throws runtime_error carrying the error text.
  base::Database open() const {
    auto db = base::Database::open_readonly(m_home.messages_db().string());
    if (!db) throw std::runtime_error(db.error());
    return std::move(db.value());
  }

  // The defaults are year 2024, no contact names and a cutoff of 1 January 2024 UTC.
  groups::GroupChatInsights analyze(std::int32_t year = 2024, const contacts::ContactNameMap& names = {},
                                    std::int64_t cutoff = to_nanos(apple_seconds_utc(2024, 1, 1))) const {
    return analyze_group_chats(open(), year, names, cutoff);
  }

 private:
  TempHome m_home;
  MessagesStore m_store;
  std::vector<std::int64_t> m_handles;
};

// An absent award maps to "null", so each case can compare every award as a string.
std::string name_of(const std::optional<groups::GroupChatStats>& stats) {
  return stats ? stats->name : "null";
}

// The cases pin the award rules. The carrier needs at least 50 messages and then goes to the
// highest own share: 50/1 wins over 49/49. The lurker needs at least 100 messages and an own share
// above zero but below 20 percent: 100/19 qualifies, while 100/20, 100/0 and 99/1 do not. In
// "lurker ties go early", 200/10 and 100/5 both sit at 5 percent, and the earlier one wins.
TEST(AnalyzeGroupChats, AwardsThresholdsAndTies) {
  struct Case {
    const char* label;
    std::vector<std::pair<int, int>> groups;  // total, mine; named "<total>/<mine>"
    std::string most_active, your_top, carrier, lurker;
  };
  const std::vector<Case> cases = {
      {"none", {}, "null", "null", "null", "null"},
      {"carrier needs 50", {{50, 1}, {49, 49}}, "50/1", "49/49", "50/1", "null"},
      {"lurker 19 percent", {{100, 19}}, "100/19", "100/19", "100/19", "100/19"},
      {"lurker not at 20 percent", {{100, 20}}, "100/20", "100/20", "100/20", "null"},
      {"lurker must write", {{100, 0}}, "100/0", "100/0", "100/0", "null"},
      {"lurker needs 100", {{99, 1}}, "99/1", "99/1", "99/1", "null"},
      {"top group ties go late", {{30, 0}, {20, 0}, {10, 0}}, "30/0", "10/0", "null", "null"},
      {"carrier ties go late", {{100, 50}, {60, 30}}, "100/50", "100/50", "60/30", "null"},
      {"lurker ties go early", {{200, 10}, {100, 5}, {150, 30}}, "200/10", "150/30", "150/30", "200/10"},
  };
  // Each case gets a fresh store, so no chat from an earlier case is counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GroupStore store;
    std::int64_t total_messages = 0;
    for (auto [total, mine] : c.groups) {
      // Each group is named after its pair, for example {100, 19} becomes "100/19". All groups
      // keep the default identifier and two members.
      store.add({.name = std::to_string(total) + "/" + std::to_string(mine), .total = total, .mine = mine});
      total_messages += total;
    }
    const groups::GroupChatInsights insights = store.analyze();
    EXPECT_EQ(name_of(insights.mostActive), c.most_active);
    EXPECT_EQ(name_of(insights.yourTopGroup), c.your_top);
    EXPECT_EQ(name_of(insights.theCarrier), c.carrier);
    EXPECT_EQ(name_of(insights.theLurker), c.lurker);
    EXPECT_EQ(insights.totalGroups, static_cast<std::int64_t>(c.groups.size()));
    EXPECT_EQ(insights.totalGroupMessages, total_messages);
  }
}

TEST(AnalyzeGroupChats, YearListFiltersAndFields) {
  GroupStore store;
  // Distinct powers of two, so the total tells which conversations counted.
  store.add({.identifier = std::string("chat-one-other"), .participants = 1, .total = 1});
  store.add({.identifier = std::string("+15550100199"), .group_id = std::string("g1"), .participants = 1, .total = 2});
  store.add({.identifier = std::string("Chat-capital-alone"), .participants = 1, .total = 4});
  store.add({.identifier = std::string("Chat-capital"), .name = std::string(" "), .participants = 2, .total = 8});
  store.add({.identifier = nullptr, .group_id = std::string("g2"), .participants = 3, .total = 32, .mine = 8});
  store.add({.identifier = std::string("+15550100188"), .participants = 5, .total = 64});  // not a group
  // Only the edges inside the UTC year count.
  auto edges = store.add({.identifier = std::string("chat-edges"), .total = 0});
  for (auto date : {apple_seconds_utc(2023, 12, 31, 23, 59, 59), apple_seconds_utc(2024, 1, 1),
                    apple_seconds_utc(2024, 12, 31, 23, 59, 59), apple_seconds_utc(2025, 1, 1)}) {
    // Of the four edge messages, only 1 January 2024 00:00 and 31 December 2024 23:59:59 fall
    // inside the 2024 window, so this chat adds 2 messages.
    store.store().join_message(edges, store.store().received(store.handle(0), to_nanos(date)));
  }
  // A member joined twice is one participant.
  store.store().join_handle(edges, store.handle(1));

  const groups::GroupChatInsights insights = store.analyze();
  // The conversations holding 1, 8 and 32 messages, plus the edges chat, are counted. Those
  // holding 2, 4 and 64 are left out.
  EXPECT_EQ(insights.totalGroups, 4);
  EXPECT_EQ(insights.totalGroupMessages, 1 + 8 + 32 + 2);

  ASSERT_TRUE(insights.mostActive);
  const groups::GroupChatStats& top = *insights.mostActive;
  // With a null identifier the chat id is empty. With no name and no contacts, the name joins the
  // three member numbers.
  EXPECT_EQ(top.chatId, "");
  EXPECT_EQ(top.name, "+15550101000, +15550101001 & +15550101002");
  EXPECT_EQ(top.totalMessages, 32);
  EXPECT_EQ(top.yourMessages, 8);
  // 8 own messages out of 32 gives 25 percent.
  EXPECT_DOUBLE_EQ(top.yourPercentage, 25.0);
  EXPECT_EQ(top.participantCount, 3);
  // The year's list leaves the last active month unset.
  EXPECT_FALSE(top.lastActiveMonth);

  // No counted conversation reaches the 50 messages a carrier needs. The only one with own
  // messages, which has the empty chat id, becomes your top group.
  ASSERT_TRUE(insights.theCarrier == std::nullopt);
  ASSERT_TRUE(insights.yourTopGroup);
  EXPECT_EQ(insights.yourTopGroup->chatId, "");
}

// A display name of a single space is reported as it stands, not replaced by member names. This
// 8-message chat also outranks the 2-message one.
TEST(AnalyzeGroupChats, OwnNameOfABlankIsKept) {
  GroupStore store;
  store.add({.identifier = std::string("Chat-capital"), .name = std::string(" "), .participants = 2, .total = 8});
  store.add({.identifier = std::string("chat-edges"), .participants = 2, .total = 2});
  const groups::GroupChatInsights insights = store.analyze();
  ASSERT_TRUE(insights.mostActive);
  EXPECT_EQ(insights.mostActive->name, " ");
  EXPECT_EQ(insights.mostActive->chatId, "Chat-capital");
  EXPECT_EQ(insights.mostActive->participantCount, 2);
}

TEST(AnalyzeGroupChats, GraveyardNeedsMoreThan150MessagesBeforeTheCutoff) {
  // 23:30 UTC on 31 March is already 13:30 on 1 April locally. The expected "March 2023" therefore
  // shows that months are taken in UTC, not local time.
  fixture::ScopedTimeZone zone("Pacific/Kiritimati");  // UTC+14: local time is already April
  const std::int64_t last_march = to_nanos(apple_seconds_utc(2023, 3, 31, 23, 30));
  const std::int64_t cutoff = to_nanos(apple_seconds_utc(2023, 6, 1));

  GroupStore store;
  store.add({.name = std::string("exactly 150"), .total = 150, .date = last_march});
  // No identifier or participant check for the graveyard: a one-member
  // conversation with a group id qualifies.
  auto dead = store.add({.identifier = std::string("+15550100199"),
                         .group_id = std::string("g"),
                         .participants = 1,
                         .total = 151,
                         .mine = 151,
                         .date = last_march});
  // 400 messages whose latest date equals the cutoff exactly are not buried.
  store.add({.name = std::string("alive"), .total = 400, .date = cutoff});
  const contacts::ContactNameMap names = {{"+15550101000", "Alex Kim"}};

  const groups::GroupChatInsights insights = store.analyze(2024, names, cutoff);
  ASSERT_TRUE(insights.graveyard);
  const groups::GroupChatStats& g = *insights.graveyard;
  // The only member, handle(0), is named "Alex Kim" in the map, and only the first word is used.
  EXPECT_EQ(g.name, "Alex");
  // Here the chat id is the chat's decimal row id rather than its identifier "+15550100199".
  EXPECT_EQ(g.chatId, std::to_string(dead));
  EXPECT_EQ(g.totalMessages, 151);
  EXPECT_EQ(g.yourMessages, 151);
  EXPECT_DOUBLE_EQ(g.yourPercentage, 100.0);
  EXPECT_EQ(g.participantCount, 1);
  EXPECT_EQ(g.lastActiveMonth, "March 2023");
  // The graveyard does not depend on the year's list.
  EXPECT_EQ(insights.totalGroups, 0);

  // 150 messages alone, before the cutoff, do not make a graveyard.
  GroupStore only_150;
  only_150.add({.name = std::string("exactly 150"), .total = 150, .date = last_march});
  EXPECT_FALSE(only_150.analyze(2024, {}, cutoff).graveyard);
}

// The narrowed graveyard counts a quiet conversation's messages as it reads
// them; a date stored as a REAL or left NULL must weigh as in the plain
// query's COUNT and MAX. A REAL latest date buries nobody in either.
TEST(AnalyzeGroupChats, GraveyardWithRealAndNullDatesMatchesThePlainQuery) {
  const std::int64_t march = to_nanos(apple_seconds_utc(2023, 3, 1));
  const std::int64_t cutoff = to_nanos(apple_seconds_utc(2023, 6, 1));
  for (bool real_is_latest : {false, true}) {
    SCOPED_TRACE(real_is_latest ? "a REAL latest date" : "a REAL date among older ones");
    GroupStore groups;
    // The column's INTEGER affinity keeps only a REAL with a fraction, which
    // no double of 2^53 or more has: such dates are small.
    const std::int64_t quiet = groups.add({.total = 160, .mine = 40, .date = real_is_latest ? 1000 : march});
    MessagesStore& store = groups.store();
    const double real_date = real_is_latest ? 2000.5 : 0.5;
    // Both extra messages count, bringing the totals to 160 + 2 = 162 messages and 40 + 1 = 41
    // own.
    store.join_message(quiet, store.add_message({std::string("real"), groups.handle(0), std::int64_t{1}, real_date}));
    store.join_message(quiet, store.add_message({std::string("null"), groups.handle(0), std::int64_t{0}, nullptr}));

    const base::Database db = groups.open();
    // Both queries run on the same connection and must agree on presence, counts and month.
    const GroupChatInsights narrow = analyze_group_chats(db, 2024, {}, cutoff, Narrowing::on);
    const GroupChatInsights plain = analyze_group_chats(db, 2024, {}, cutoff, Narrowing::off);
    ASSERT_EQ(narrow.graveyard.has_value(), plain.graveyard.has_value());
    EXPECT_EQ(narrow.graveyard.has_value(), !real_is_latest);
    if (!plain.graveyard) continue;
    EXPECT_EQ(narrow.graveyard->totalMessages, 162);
    EXPECT_EQ(narrow.graveyard->totalMessages, plain.graveyard->totalMessages);
    EXPECT_EQ(narrow.graveyard->yourMessages, 41);
    EXPECT_EQ(narrow.graveyard->yourMessages, plain.graveyard->yourMessages);
    EXPECT_EQ(narrow.graveyard->lastActiveMonth, "March 2023");
    EXPECT_EQ(narrow.graveyard->lastActiveMonth, plain.graveyard->lastActiveMonth);
  }
}

// When no names are passed, contacts come from the temporary home's Contacts store. The card's
// spaced number "+1 555 010 1000" still matches handle 0, while handle 1, with no card, stays a
// number. A message from July 2005 lies before any cutoff taken from the current clock.
TEST(AnalyzeGroupChats, ReadsContactsAndTheClockWhenNotGiven) {
  GroupStore store;
  fixture::ContactsStore contacts(store.home().contacts_store());
  contacts.add_phone(contacts.add_card(std::string("Sam"), std::string("Lee")), std::string("+1 555 010 1000"));
  store.add({.total = 151, .date = to_nanos(apple_seconds_utc(2005, 7, 4))});

  const groups::GroupChatInsights insights = analyze_group_chats(store.open(), 2005);
  ASSERT_TRUE(insights.graveyard);
  EXPECT_EQ(insights.graveyard->name, "Sam & +15550101001");
  EXPECT_EQ(insights.graveyard->lastActiveMonth, "July 2005");
  ASSERT_TRUE(insights.mostActive);
  EXPECT_EQ(insights.mostActive->chatId, "chat1");
}

// A file holding only an unrelated table yields zeros and no awards. A name lookup on it falls
// back to "Unnamed Group".
TEST(AnalyzeGroupChats, AStoreWithoutTheTablesGivesAnEmptySection) {
  TempHome home;
  { fixture::SqliteFile(home.messages_db()).exec("CREATE TABLE other (x)"); }
  auto db = base::Database::open_readonly(home.messages_db().string());
  ASSERT_TRUE(db);
  const groups::GroupChatInsights insights = analyze_group_chats(db.value(), 2024, {}, INT64_MAX);
  EXPECT_EQ(insights.totalGroups, 0);
  EXPECT_EQ(insights.totalGroupMessages, 0);
  EXPECT_FALSE(insights.mostActive || insights.yourTopGroup || insights.theCarrier || insights.theLurker ||
               insights.graveyard);
  EXPECT_EQ(get_group_name_from_participants(db.value(), 1, {}), "Unnamed Group");
}

// Windows are nanoseconds since 1 January 2001 UTC, so year 2001 starts at 0 and earlier years
// start below 0. Years that cannot be represented pin to INT64_MIN or INT64_MAX instead of
// overflowing.
TEST(GroupTime, YearWindowCutoffAndMonthName) {
  const base::NanosecondWindow w2024 = base::utc_year_window(2024);
  EXPECT_EQ(w2024.start, to_nanos(apple_seconds_utc(2024, 1, 1)));
  EXPECT_EQ(w2024.end, to_nanos(apple_seconds_utc(2025, 1, 1)));
  EXPECT_EQ(base::utc_year_window(2001).start, 0);
  EXPECT_EQ(base::utc_year_window(1900).start, to_nanos(apple_seconds_utc(1900, 1, 1)));
  // Nanoseconds since 2001 reach only into 2293; farther years pin to the limits.
  EXPECT_LT(base::utc_year_window(2292).end, INT64_MAX);
  EXPECT_LT(base::utc_year_window(2293).start, INT64_MAX);
  EXPECT_EQ(base::utc_year_window(2293).end, INT64_MAX);
  EXPECT_EQ(base::utc_year_window(INT32_MAX).start, INT64_MAX);
  EXPECT_EQ(base::utc_year_window(INT32_MAX).end, INT64_MAX);
  EXPECT_EQ(base::utc_year_window(INT32_MIN).start, INT64_MIN);

  const std::int64_t wall = apple_seconds_utc(2024, 5, 1, 10) + 978'307'200;
  // The cutoff is three calendar months before the given moment at the same time of day: 1 May
  // 2024 10:00 gives 1 February 2024 10:00. INT64_MIN stays INT64_MIN.
  EXPECT_EQ(graveyard_cutoff(wall), to_nanos(apple_seconds_utc(2024, 2, 1, 10)));
  EXPECT_EQ(graveyard_cutoff(INT64_MIN), INT64_MIN);

  struct Case {
    std::int64_t nanos;
    const char* month;
  };
  // One nanosecond before 1 April is still March. Dates before 2001 map to their month, and
  // INT64_MAX falls in April 2293.
  const std::vector<Case> cases = {
      {to_nanos(apple_seconds_utc(2023, 3, 31, 23, 30)), "March 2023"},
      {to_nanos(apple_seconds_utc(2023, 4, 1)) - 1, "March 2023"},
      {to_nanos(apple_seconds_utc(2023, 4, 1)), "April 2023"},
      {to_nanos(apple_seconds_utc(1999, 12, 31, 23, 59, 59)), "December 1999"},
      {0, "January 2001"},
      {INT64_MAX, "April 2293"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    EXPECT_EQ(utc_month_name(c.nanos), c.month);
  }
}

// The first word splits on a tab, a no-break space or an ideographic space, and leading blanks are
// skipped. A name that is all blanks is kept as it is, and unknown members show their number. Two
// members join with "&", three as "A, B & C". At four or more, at most five members are read and
// those after the first two become "N others": 4 members give 2 others, 8 members give 5 - 2 = 3.
TEST(GetGroupNameFromParticipants, FirstWordsOfUpToFiveMembers) {
  // Members come in the order the join table gives them; no ORDER BY fixes
  // it. These cases were written for the order the rows were added, which a
  // join table without indexes keeps (with the real store's index on
  // (chat_id, handle_id) they come by handle instead).
  GroupStore store(fixture::JoinIndexes::none);
  const contacts::ContactNameMap names = {
      {"+15550101000", "Alex Jordan Kim"},     {"+15550101001", "Lee"},         {"+15550101002", " Sam Lee"},
      {"+15550101003", "\u3000Kim\u00A0Park"}, {"+15550101004", "Alex\tSmith"}, {"+15550101005", "  "},
  };
  // All nine handles are created first, so handle i has the number ending in 1000 + i in every
  // case.
  for (int i = 0; i < 9; ++i) store.handle(i);  // 6 to 8 are unknown to Contacts
  struct Case {
    std::vector<int> members;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "Unnamed Group"},
      {{0}, "Alex"},
      {{1}, "Lee"},
      {{2}, "Sam"},
      {{3}, "Kim"},
      {{5}, "  "},
      {{6, 2}, "+15550101006 & Sam"},
      {{0, 4}, "Alex & Alex"},
      {{0, 1, 2}, "Alex, Lee & Sam"},
      {{0, 1, 2, 3}, "Alex, Lee & 2 others"},
      {{0, 1, 2, 3, 4, 5, 6, 7}, "Alex, Lee & 3 others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A new chat per case keeps members from piling up across cases.
    auto chat = store.store().add_chat(std::string("chat"));
    for (int m : c.members) store.store().join_handle(chat, store.handle(m));
    EXPECT_EQ(get_group_name_from_participants(store.open(), chat, names), c.expected);
  }

  // A member whose handle is not text is skipped.
  store.store().add_handle(100, fixture::Blob{"+15550101001"});
  auto chat = store.store().add_chat(std::string("chat"));
  store.store().join_handle(chat, 100);
  store.store().join_handle(chat, store.handle(0));
  EXPECT_EQ(get_group_name_from_participants(store.open(), chat, names), "Alex");
}

}  // namespace
}  // namespace chatbloomed::groups
