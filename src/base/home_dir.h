// Where the user's data lives: the home directory (HOME when set and not
// empty, else the account record) and the Messages store under it.
#pragma once

#include <optional>
#include <string>

namespace chatbloomed::base {

std::optional<std::string> home_directory();

// "<home>/Library/Messages/chat.db", or nothing without a home directory.
std::optional<std::string> messages_db_path();

}  // namespace chatbloomed::base
