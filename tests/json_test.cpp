/*
 * Pins the exact JSON of an empty year's BloomedStats: every key, in its fixed order, with its
 * zero, null, empty or per-month default.
 */
#include <gtest/gtest.h>

#include "analysis/stats.h"

namespace chatbloomed::analysis {
namespace {

// Counts are 0, people and days not found are null, and ratios print as 0.0; messagesByHour stays
// an empty object while messagesByMonth lists all twelve months.
TEST(StatsJson, EmptyYearWritesEveryKeyInOrder) {
  BloomedStats stats;
  stats.year = 2025;
  // Compared as one string, so key order matters as much as the values.
  EXPECT_EQ(to_json(stats),
            R"({"year":2025,"totalMessagesSent":0,"totalMessagesReceived":0,"totalMessages":0,"uniqueContacts":0,)"
            R"("topContacts":[],"timesLeftOnRead":0,"timesYouLeftOnRead":0,"leftOnReadKing":null,)"
            R"("youGhostedMost":null,"totalEmojis":0,"topEmojis":[],"topWords":[],"groupChatInsights":)"
            R"({"mostActive":null,"yourTopGroup":null,"theCarrier":null,"theLurker":null,"graveyard":null,)"
            R"("totalGroupMessages":0,"totalGroups":0},"messagesByHour":{},"peakHour":0,"doubleTextsSent":0,)"
            R"("messagesPerDay":0.0,"topContactPercentage":0.0,)"
            R"("messagesByMonth":{"1":0,"2":0,"3":0,"4":0,"5":0,"6":0,"7":0,"8":0,"9":0,"10":0,"11":0,"12":0},)"
            R"("busiestDay":null,"reactions":{"given":0,"received":0,"topGiven":[]},)"
            R"("replies":{"yourMedianMinutes":0.0,"fastest":null},)"
            R"("starts":{"youStartedPercentage":0.0,"startsMost":null},"longestStreak":null,)"
            R"("nightOwl":{"percentage":0.0},"previousYear":null,)"
            R"("media":{"photos":0,"videos":0,"voiceMessages":0,"links":0}})");
}

}  // namespace
}  // namespace chatbloomed::analysis
