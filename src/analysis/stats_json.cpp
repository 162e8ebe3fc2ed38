/*
 * Turns a BloomedStats record into the compact JSON text that to_json returns. It builds one
 * nlohmann ordered_json object, whose keys keep the order they were inserted in, so the order of
 * the assignments below is the order of the output. Small helpers build each sub-record:
 * optional_of writes null for an absent one, and number writes null for a non-finite double. dump
 * finishes the path by writing without indentation and replacing invalid UTF-8 rather than
 * throwing.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/stats.h"

namespace chatbloomed::analysis {
namespace {

using ordered_json = nlohmann::ordered_json;

// A NaN such as 0.0 / 0.0 or an infinity comes out as the JSON literal null, since JSON has no
// spelling for these values.
ordered_json number(double value) {
  // nlohmann writes NaN and infinities as null already; be explicit about it.
  return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr);
}

// The builder is passed as a callable, so one template serves every kind of sub-record. `make`
// runs only when a value is present, and its result is converted to ordered_json by the
// conditional.
template <class T, class F>
ordered_json optional_of(const std::optional<T>& value, F&& make) {
  return value ? make(*value) : ordered_json(nullptr);
}

ordered_json group_json(const groups::GroupChatStats& g) {
  ordered_json j;
  j["name"] = g.name;
  j["chatId"] = g.chatId;
  j["totalMessages"] = g.totalMessages;
  j["yourMessages"] = g.yourMessages;
  j["yourPercentage"] = number(g.yourPercentage);
  j["participantCount"] = g.participantCount;
  // lastActiveMonth is optional but is written inline rather than through optional_of. An absent
  // month still becomes null, matching the other optional fields.
  j["lastActiveMonth"] = g.lastActiveMonth ? ordered_json(*g.lastActiveMonth) : ordered_json(nullptr);
  return j;
}

ordered_json simple_json(const SimpleContact& c) {
  ordered_json j;
  j["displayName"] = c.displayName;
  j["count"] = c.count;
  return j;
}

ordered_json busiest_day_json(const BusiestDay& d) {
  return ordered_json{{"date", d.date}, {"messages", d.messages}};
}

ordered_json person_minutes_json(const PersonMinutes& p) {
  return ordered_json{
      {"displayName", p.displayName}, {"identifier", p.identifier}, {"medianMinutes", number(p.medianMinutes)}};
}

ordered_json person_count_json(const PersonCount& p) {
  return ordered_json{{"displayName", p.displayName}, {"identifier", p.identifier}, {"count", p.count}};
}

ordered_json streak_json(const Streak& s) {
  return ordered_json{{"displayName", s.displayName},
                      {"identifier", s.identifier},
                      {"days", s.days},
                      {"start", s.start},
                      {"end", s.end}};
}

ordered_json previous_year_json(const PreviousYear& p) {
  return ordered_json{{"year", p.year}, {"totalMessages", p.totalMessages}};
}

std::string dump(const ordered_json& j) {
  // Texts from a store may hold invalid UTF-8 only if a caller let it through;
  // replace rather than throw so a record can always be written.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string to_json(const BloomedStats& s) {
  ordered_json j;
  j["year"] = s.year;
  j["totalMessagesSent"] = s.totalMessagesSent;
  j["totalMessagesReceived"] = s.totalMessagesReceived;
  j["totalMessages"] = s.totalMessages;
  j["uniqueContacts"] = s.uniqueContacts;
  // Assigning the key here fixes its place in the output before the array is filled. The reference
  // stays usable because nothing else is added to `j` while the loop pushes into it.
  auto& contacts = j["topContacts"] = ordered_json::array();
  for (const auto& c : s.topContacts) {
    ordered_json e;
    e["identifier"] = c.identifier;
    e["displayName"] = c.displayName;
    e["messagesSent"] = c.messagesSent;
    e["messagesReceived"] = c.messagesReceived;
    e["totalMessages"] = c.totalMessages;
    e["leftYouOnRead"] = c.leftYouOnRead;
    e["youLeftOnRead"] = c.youLeftOnRead;
    contacts.push_back(std::move(e));
  }
  j["timesLeftOnRead"] = s.timesLeftOnRead;
  j["timesYouLeftOnRead"] = s.timesYouLeftOnRead;
  j["leftOnReadKing"] = optional_of(s.leftOnReadKing, simple_json);
  j["youGhostedMost"] = optional_of(s.youGhostedMost, simple_json);
  j["totalEmojis"] = s.totalEmojis;
  auto& emojis = j["topEmojis"] = ordered_json::array();
  for (const auto& e : s.topEmojis) emojis.push_back({{"emoji", e.emoji}, {"count", e.count}});
  auto& words = j["topWords"] = ordered_json::array();
  for (const auto& w : s.topWords) words.push_back({{"word", w.word}, {"count", w.count}});
  const auto& g = s.groupChatInsights;
  ordered_json groups;
  groups["mostActive"] = optional_of(g.mostActive, group_json);
  groups["yourTopGroup"] = optional_of(g.yourTopGroup, group_json);
  groups["theCarrier"] = optional_of(g.theCarrier, group_json);
  groups["theLurker"] = optional_of(g.theLurker, group_json);
  groups["graveyard"] = optional_of(g.graveyard, group_json);
  groups["totalGroupMessages"] = g.totalGroupMessages;
  groups["totalGroups"] = g.totalGroups;
  j["groupChatInsights"] = std::move(groups);
  auto& hours = j["messagesByHour"] = ordered_json::object();
  // JSON object keys must be strings, so each hour is converted. The std::map is ordered by
  // integer, so hour 9 is written before hour 10, giving "9" before "10" rather than the text
  // order "10", "9".
  for (const auto& [hour, count] : s.messagesByHour) hours[std::to_string(hour)] = count;
  j["peakHour"] = s.peakHour;
  j["doubleTextsSent"] = s.doubleTextsSent;
  j["messagesPerDay"] = number(s.messagesPerDay);
  j["topContactPercentage"] = number(s.topContactPercentage);
  auto& months = j["messagesByMonth"] = ordered_json::object();
  // Index 0 of the array is January, so m = 0 is written under key "1" and m = 11 under key "12".
  for (std::size_t m = 0; m < s.messagesByMonth.size(); ++m) months[std::to_string(m + 1)] = s.messagesByMonth[m];
  j["busiestDay"] = optional_of(s.busiestDay, busiest_day_json);
  ordered_json reactions;
  reactions["given"] = s.reactions.given;
  reactions["received"] = s.reactions.received;
  auto& top = reactions["topGiven"] = ordered_json::array();
  for (const auto& r : s.reactions.topGiven) top.push_back({{"reaction", r.reaction}, {"count", r.count}});
  j["reactions"] = std::move(reactions);
  // A braced list of key–value pairs becomes an object, and its keys keep the order in which they
  // are listed.
  j["replies"] = ordered_json{{"yourMedianMinutes", number(s.replies.yourMedianMinutes)},
                              {"fastest", optional_of(s.replies.fastest, person_minutes_json)}};
  j["starts"] = ordered_json{{"youStartedPercentage", number(s.starts.youStartedPercentage)},
                             {"startsMost", optional_of(s.starts.startsMost, person_count_json)}};
  j["longestStreak"] = optional_of(s.longestStreak, streak_json);
  j["nightOwl"] = ordered_json{{"percentage", number(s.nightOwl.percentage)}};
  j["previousYear"] = optional_of(s.previousYear, previous_year_json);
  j["media"] = ordered_json{{"photos", s.media.photos},
                            {"videos", s.media.videos},
                            {"voiceMessages", s.media.voiceMessages},
                            {"links", s.media.links}};
  // The whole record, with every key in the order it was inserted above, becomes one compact
  // string.
  return dump(j);
}

}  // namespace chatbloomed::analysis
