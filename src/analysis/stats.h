// BloomedStats: the year review record, the one result of an analysis, and its
// sub-records. Fields carry their JSON key names and stand in JSON order;
// to_json() writes them that way. Plain values, freely copied between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "groups/group_stats.h"

namespace chatbloomed::analysis {

struct ContactStats {
  std::string identifier;
  std::string displayName;
  std::int64_t messagesSent = 0;
  std::int64_t messagesReceived = 0;
  std::int64_t totalMessages = 0;
  std::int64_t leftYouOnRead = 0;
  std::int64_t youLeftOnRead = 0;
};

struct SimpleContact {
  std::string displayName;
  std::int64_t count = 0;
};

struct WordCount {
  std::string word;
  std::int64_t count = 0;
};

struct EmojiCount {
  std::string emoji;
  std::int64_t count = 0;
};

struct BloomedStats {
  std::int32_t year = 0;
  std::int64_t totalMessagesSent = 0;
  std::int64_t totalMessagesReceived = 0;
  std::int64_t totalMessages = 0;
  std::int64_t uniqueContacts = 0;
  std::vector<ContactStats> topContacts;
  std::int64_t timesLeftOnRead = 0;
  std::int64_t timesYouLeftOnRead = 0;
  std::optional<SimpleContact> leftOnReadKing;
  std::optional<SimpleContact> youGhostedMost;
  std::int64_t totalEmojis = 0;
  std::vector<EmojiCount> topEmojis;
  std::vector<WordCount> topWords;
  groups::GroupChatInsights groupChatInsights;
  // Ordered so the JSON is reproducible; the member order is free in the format.
  std::map<std::int32_t, std::int64_t> messagesByHour;
  std::int32_t peakHour = 0;
  std::int64_t doubleTextsSent = 0;
  double messagesPerDay = 0.0;
  double topContactPercentage = 0.0;
};

// Compact JSON, every key in declaration order, absent sub-records as null,
// doubles in shortest round-trip form with a fraction (non-finite as null).
std::string to_json(const BloomedStats& stats);

}  // namespace chatbloomed::analysis
