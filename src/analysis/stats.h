// BloomedStats: the year review record, the one result of an analysis, and its
// sub-records. Fields carry their JSON key names and stand in JSON order;
// to_json() writes them that way. Plain values, freely copied between threads.
#pragma once

#include <array>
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

struct BusiestDay {
  std::string date;  // local, YYYY-MM-DD
  std::int64_t messages = 0;
};

struct ReactionCount {
  std::string reaction;  // the emoji the reaction shows
  std::int64_t count = 0;
};

// Reactions added in the year; their removals are not counted.
struct Reactions {
  std::int64_t given = 0;
  std::int64_t received = 0;
  std::vector<ReactionCount> topGiven;  // up to 3, most first
};

struct PersonMinutes {
  std::string displayName;
  std::string identifier;
  double medianMinutes = 0.0;
};

struct Replies {
  // The median time the user took to answer, in minutes to one decimal.
  double yourMedianMinutes = 0.0;
  std::optional<PersonMinutes> fastest;
};

struct PersonCount {
  std::string displayName;
  std::string identifier;
  std::int64_t count = 0;
};

struct Starts {
  double youStartedPercentage = 0.0;
  std::optional<PersonCount> startsMost;
};

struct Streak {
  std::string displayName;
  std::string identifier;
  std::int64_t days = 0;
  std::string start;  // local, YYYY-MM-DD
  std::string end;
};

struct NightOwl {
  double percentage = 0.0;
};

struct PreviousYear {
  std::int32_t year = 0;
  std::int64_t totalMessages = 0;
};

struct Media {
  std::int64_t photos = 0;
  std::int64_t videos = 0;
  std::int64_t voiceMessages = 0;
  std::int64_t links = 0;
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
  // January first; written with the month's number as the key.
  std::array<std::int64_t, 12> messagesByMonth{};
  std::optional<BusiestDay> busiestDay;
  Reactions reactions;
  Replies replies;
  Starts starts;
  std::optional<Streak> longestStreak;
  NightOwl nightOwl;
  std::optional<PreviousYear> previousYear;
  Media media;
};

// Compact JSON, every key in declaration order, absent sub-records as null,
// doubles in shortest round-trip form with a fraction (non-finite as null).
std::string to_json(const BloomedStats& stats);

}  // namespace chatbloomed::analysis
