#include <gtest/gtest.h>

#include "analysis/stats.h"

namespace chatbloomed::analysis {
namespace {

TEST(StatsJson, EmptyYearWritesEveryKeyInOrder) {
  BloomedStats stats;
  stats.year = 2025;
  EXPECT_EQ(to_json(stats),
            R"({"year":2025,"totalMessagesSent":0,"totalMessagesReceived":0,"totalMessages":0,"uniqueContacts":0,)"
            R"("topContacts":[],"timesLeftOnRead":0,"timesYouLeftOnRead":0,"leftOnReadKing":null,)"
            R"("youGhostedMost":null,"totalEmojis":0,"topEmojis":[],"topWords":[],"groupChatInsights":)"
            R"({"mostActive":null,"yourTopGroup":null,"theCarrier":null,"theLurker":null,"graveyard":null,)"
            R"("totalGroupMessages":0,"totalGroups":0},"messagesByHour":{},"peakHour":0,"doubleTextsSent":0,)"
            R"("messagesPerDay":0.0,"topContactPercentage":0.0})");
}

}  // namespace
}  // namespace chatbloomed::analysis
