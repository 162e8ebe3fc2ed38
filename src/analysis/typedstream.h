// The plain text of a message body kept as an archived attributed string (a
// "typedstream" blob), as current Messages stores do when `text` is empty.
#pragma once

#include <optional>
#include <string_view>

namespace chatbloomed::analysis {

// The string's UTF-8 bytes inside `blob`, or nothing when the blob does not
// hold a well-formed string. Never reads outside `blob`.
std::optional<std::string_view> typedstream_text(std::string_view blob);

}  // namespace chatbloomed::analysis
