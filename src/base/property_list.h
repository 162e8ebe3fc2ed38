// Property lists, binary or XML, read into plain JSON values so that the
// rest of the product never meets a platform type. libplist does the parsing
// on Linux (property_list_libplist.cpp), CoreFoundation on macOS
// (property_list_cf.cpp); both give the same value for the same bytes.
//
// What each property list type becomes:
//   dictionary -> object          array   -> array
//   string     -> string          integer -> number (signed 64-bit)
//   real       -> number (double) boolean -> boolean
//   date       -> string, ISO-8601 in UTC: "2026-12-01T09:30:00Z", with
//                 ".ffffff" (trailing zeros dropped) when not whole seconds
//   data       -> binary (nlohmann::json::binary_t), the bytes unchanged
//   anything else (the UIDs of keyed archives, which CoreFoundation does not
//   expose) -> null
// Stateless; safe to call from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace chatbloomed::base {

// Property list files of an iPhone backup are at most a few megabytes; a
// file larger than this is refused rather than read into memory.
inline constexpr std::uintmax_t kMaxPropertyListBytes = 64u << 20;

// The value held by `bytes`, or "Not a property list" when they are not one
// (empty, truncated, damaged, or another format).
Result<nlohmann::json> read_property_list(std::string_view bytes);

// The value held by the file at `path`, or an error that names the file:
// "Could not read <path>" or "<path> is not a property list". Follows
// symbolic links; callers that must not do so check the path first.
Result<nlohmann::json> read_property_list_file(const std::string& path);

// An instant given as seconds since 2001-01-01 00:00:00 UTC plus a fraction
// in microseconds (0 to 999,999), in the ISO-8601 form dates take above.
std::string apple_time_to_iso8601(std::int64_t seconds, std::int32_t microseconds);

}  // namespace chatbloomed::base
