// GroupChatStats and GroupChatInsights: the group section of the year review
// record. Fields carry their JSON key names and stand in JSON order. Plain
// values, freely copied between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace chatbloomed::groups {

struct GroupChatStats {
  std::string name;
  std::string chatId;
  std::int64_t totalMessages = 0;
  std::int64_t yourMessages = 0;
  double yourPercentage = 0.0;
  std::int64_t participantCount = 0;
  std::optional<std::string> lastActiveMonth;
};

struct GroupChatInsights {
  std::optional<GroupChatStats> mostActive;
  std::optional<GroupChatStats> yourTopGroup;
  std::optional<GroupChatStats> theCarrier;
  std::optional<GroupChatStats> theLurker;
  std::optional<GroupChatStats> graveyard;
  std::int64_t totalGroupMessages = 0;
  std::int64_t totalGroups = 0;
};

}  // namespace chatbloomed::groups
