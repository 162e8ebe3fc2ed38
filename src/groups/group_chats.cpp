#include "groups/group_chats.h"

namespace chatbloomed::groups {

GroupChatInsights analyze_group_chats(const sqlite::Database&, std::int32_t) { return {}; }

std::string get_group_name_from_participants(const sqlite::Database&, std::int64_t, const contacts::ContactNameMap&) {
  return "Unnamed Group";
}

}  // namespace chatbloomed::groups
