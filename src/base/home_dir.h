// The user's home directory: HOME when set and not empty, else the account
// record. Where the stores lie under it is sources/source.h's to say.
#pragma once

#include <optional>
#include <string>

namespace chatbloomed::base {

std::optional<std::string> home_directory();

}  // namespace chatbloomed::base
