/*
 * Holds the platform-independent parts of property list reading. It loads a file under a size cap
 * and hands the bytes to the platform parser. It also formats instants counted from 2001 as
 * ISO-8601 UTC text.
 */
#include "base/property_list.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/messages_time.h"

namespace chatbloomed::base {

Result<nlohmann::json> read_property_list_file(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // A failing file_size (missing file, directory) and a file above the cap both fail before
  // anything is read, with the same message.
  if (ec || size > kMaxPropertyListBytes) return failure("Could not read " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("Could not read " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return failure("Could not read " + path);
  auto value = read_property_list(bytes);
  if (!value) return failure(path + " is not a property list");
  return value;
}

std::string apple_time_to_iso8601(std::int64_t seconds, std::int32_t microseconds) {
  // Saturating keeps the sum in range. gmtime_r failing on a year it cannot represent gives an
  // empty string.
  const auto unix_seconds = static_cast<std::time_t>(saturating_add(seconds, kAppleEpochOffset));
  std::tm utc{};
  if (!gmtime_r(&unix_seconds, &utc)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out = text;
  if (microseconds > 0 && microseconds < 1'000'000) {
    std::snprintf(text, sizeof text, ".%06d", static_cast<int>(microseconds));
    std::string fraction = text;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  return out + "Z";
}

}  // namespace chatbloomed::base
