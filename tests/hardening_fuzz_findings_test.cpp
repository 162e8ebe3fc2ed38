// Stores the fuzzers turned up, kept small: each once made two ways of
// reading a store disagree or made the analysis misbehave.
#include <gtest/gtest.h>

#include "analysis/analyze.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

using fixture::apple_seconds_utc;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;
using fixture::Value;

// Join tables declared without types keep ids as written: REAL 1.0 and
// TEXT '1' still name chat 1 and message 1 the way SQLite compares them with
// ROWIDs. Counting a conversation's messages during the scan once read such
// rows differently from the group year query, so the two read forms gave
// different group sections.
TEST(FuzzFindings, JoinRowsWithRealOrTextIdsCountAlike) {
  ScopedTimeZone tz("UTC");
  TempHome home;
  {
    MessagesStore store(home);
    store.exec("DROP TABLE chat_message_join; CREATE TABLE chat_message_join (chat_id, message_id)");
    std::int64_t alex = store.add_handle("+15550100110");
    std::int64_t sam = store.add_handle("sam@example.org");
    std::int64_t chat = store.add_chat(std::string("chat238"));
    store.join_handle(chat, alex);
    store.join_handle(chat, sam);
    const Value ids[][2] = {{std::int64_t{1}, std::int64_t{1}}, {1.0, std::string("2")}, {std::string("1"), 3.0}};
    for (const auto& [chat_id, message_id] : ids) {
      store.sent(alex, to_nanos(apple_seconds_utc(2025, 4, 1, 9)), "hi");
      store.run("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?1, ?2)", {chat_id, message_id});
    }
  }
  for (ReadOptions options : {kFullReads, ReadOptions{}}) {
    SCOPED_TRACE(options.narrow_messages);
    auto result = analyze_messages(2025, options);
    ASSERT_TRUE(result.ok()) << result.error();
    const groups::GroupChatInsights& g = result.value().groupChatInsights;
    EXPECT_EQ(g.totalGroups, 1);
    EXPECT_EQ(g.totalGroupMessages, 3);
    ASSERT_TRUE(g.mostActive);
    EXPECT_EQ(g.mostActive->yourMessages, 3);
  }
}

}  // namespace
}  // namespace chatbloomed::analysis
