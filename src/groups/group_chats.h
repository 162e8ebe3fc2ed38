// Group chat insights: the year's group conversations with four awards, and
// the graveyard (the biggest conversation gone quiet, over all time).
// Runs on the caller's thread with the caller's open connection, which it
// only reads and never closes.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/sqlite_db.h"
#include "analysis/stats.h"
#include "contacts/contacts.h"

namespace chatbloomed::groups {

// Never fails: every trouble inside leaves parts of the record empty.
GroupChatInsights analyze_group_chats(const sqlite::Database& db, std::int32_t year);

// A short name for a group without one, from up to five members' first words.
// Never fails; "Unnamed Group" when no member can be read.
std::string get_group_name_from_participants(const sqlite::Database& db, std::int64_t chat_id,
                                             const contacts::ContactNameMap& names);

}  // namespace chatbloomed::groups
