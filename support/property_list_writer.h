// Property lists written for fixtures, in the formats the Apple tools write,
// by the platform's own library (libplist on Linux, CoreFoundation on macOS)
// so that what the product reads is never the product's own output.
//
// The value is JSON with two extensions: a binary value (json::binary) is
// written as data, and an object holding only "$date" (seconds since
// 2001-01-01 UTC, may have a fraction) as a date.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace chatbloomed::fixture {

enum class PlistFormat { binary, xml };

// The bytes of `value` as a property list. REQUIRES: no null in `value`
// (property lists have none).
std::string property_list_bytes(const nlohmann::json& value, PlistFormat format);

// A "$date" value for property_list_bytes.
inline nlohmann::json plist_date(double seconds_since_2001) {
  return {{"$date", seconds_since_2001}};
}

}  // namespace chatbloomed::fixture
