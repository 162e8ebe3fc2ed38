// Group chat insights: the year's group conversations with four awards, and
// the graveyard (the biggest conversation gone quiet, over all time).
// Runs on the caller's thread with the caller's open connection, which it
// only reads and never closes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages_time.h"
#include "base/sqlite_db.h"
#include "contacts/contacts.h"
#include "groups/group_stats.h"

namespace chatbloomed::groups {

// Whether the group queries take their cheaper, equivalent forms where the
// store has the indexes they need. Both give the same insights; the full
// forms stay so that tests and benchmarks can compare the two.
enum class Narrowing { on, off };

// Never fails: every trouble inside leaves parts of the record empty.
// Loads a Contacts name map of its own and takes the graveyard cut-off from
// the local wall clock now.
GroupChatInsights analyze_group_chats(const base::Database& db, std::int32_t year, Narrowing narrowing = Narrowing::on);

// One message a caller read, for the group figures: its ROWID, and whether
// the user sent it.
struct CountedMessage {
  std::int64_t rowid = 0;
  bool yours = false;
};

// The year's messages per group conversation, counted from the messages a
// caller read itself, so that the group year figures need no second read of
// them.
class GroupMessageCounts {
 public:
  // The counts of `messages`: every message of the year's UTC window that
  // passes the store's message test, sorted by ROWID. Only the group
  // conversations' join rows within their span are read, through the join's
  // (chat_id, message_id) index. Nothing when the store lacks that index,
  // when its join table can hold a message id that is not stored as an
  // integer yet equals a ROWID (then only the group year query counts
  // right), or when it cannot be read.
  static std::optional<GroupMessageCounts> count(const base::Database& db, const std::vector<CountedMessage>& messages);

  // The SQL expression, over the message table named `alias`, that tells
  // how a row counts for the group figures if it passes the store's message
  // test: 0 not at all, 1 as a message of someone else, 2 as one the user
  // sent. It holds the year's UTC window (?`from` <= date < ?`from`+1) in
  // SQLite's own comparisons, as the group year query applies them.
  static std::string counts_as(std::string_view alias, int from);

  struct Chat {
    std::int64_t rowid = 0;
    std::int64_t total = 0;
    std::int64_t yours = 0;
  };
  // The group conversations with a join row in the span, counted or not.
  const std::vector<Chat>& chats() const { return m_chats; }

 private:
  std::vector<Chat> m_chats;
};

// What the caller's own read of the year's messages tells the group part.
struct YearMessagesRead {
  // When set, the group year figures come from it and the year query does
  // not run.
  const GroupMessageCounts* counts = nullptr;
};

// The same with the caller's name map: the analysis loads the Contacts
// stores once for the people and the groups.
GroupChatInsights analyze_group_chats(const base::Database& db, std::int32_t year,
                                      const contacts::ContactNameMap& names, Narrowing narrowing = Narrowing::on,
                                      const YearMessagesRead& read = {});

// The same with the name map and the graveyard cut-off given: only groups
// whose last message date is below `graveyard_cutoff` (Messages nanoseconds)
// can be the graveyard.
GroupChatInsights analyze_group_chats(const base::Database& db, std::int32_t year,
                                      const contacts::ContactNameMap& names, std::int64_t graveyard_cutoff,
                                      Narrowing narrowing = Narrowing::on, const YearMessagesRead& read = {});

// The graveyard cut-off for a local wall-clock reading given as seconds since
// 1970-01-01 00:00:00 of that wall clock (as if it were UTC): 90 days
// earlier, in Messages nanoseconds. Saturates instead of overflowing.
std::int64_t graveyard_cutoff(std::int64_t wall_clock_seconds);

// "March 2023": the UTC month of a Messages date in nanoseconds, with
// English month names whatever the process locale.
std::string utc_month_name(std::int64_t messages_nanoseconds);

// A short name for a group without one, from up to five members' first words.
// Never fails; "Unnamed Group" when no member can be read.
std::string get_group_name_from_participants(const base::Database& db, std::int64_t chat_id,
                                             const contacts::ContactNameMap& names);

}  // namespace chatbloomed::groups
