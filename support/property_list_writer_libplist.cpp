/*
 * Builds the same property list bytes with libplist instead of CoreFoundation. to_plist turns the
 * JSON tree into plist nodes, handing each child to its parent container. property_list_bytes
 * serializes the root to binary or XML and frees the whole tree through its owning pointer.
 */
#include <plist/plist.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "support/property_list_writer.h"

namespace chatbloomed::fixture {
namespace {

plist_t to_plist(const nlohmann::json& value) {
  if (value.is_object() && value.size() == 1 && value.contains("$date")) {
    const double at = value["$date"].get<double>();
    const double whole = std::floor(at);
    // Seconds are split with floor so the microsecond part is never negative: 12.25 gives 12 and
    // 250000, and -1.5 gives -2 and 500000.
    return plist_new_date(static_cast<std::int32_t>(whole), static_cast<std::int32_t>(std::lround((at - whole) * 1e6)));
  }
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : value.items()) plist_dict_set_item(dict, key.c_str(), to_plist(item));
      return dict;
    }
    case nlohmann::json::value_t::array: {
      plist_t array = plist_new_array();
      for (const auto& item : value) plist_array_append_item(array, to_plist(item));
      return array;
    }
    case nlohmann::json::value_t::string:
      return plist_new_string(value.get_ref<const std::string&>().c_str());
    case nlohmann::json::value_t::boolean:
      return plist_new_bool(value.get<bool>() ? 1 : 0);
    case nlohmann::json::value_t::number_integer:
      // Signed values go in as their 64-bit pattern, so -1 is passed as 2^64 - 1.
      return plist_new_uint(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
      return plist_new_uint(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return plist_new_real(value.get<double>());
    case nlohmann::json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    default:
      throw std::invalid_argument("no property list form for " + value.dump());
  }
}

}  // namespace

std::string property_list_bytes(const nlohmann::json& value, PlistFormat format) {
  std::unique_ptr<void, decltype(&plist_free)> root(to_plist(value), &plist_free);
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (format == PlistFormat::binary) {
    plist_to_bin(root.get(), &bytes, &length);
  } else {
    plist_to_xml(root.get(), &bytes, &length);
  }
  // A null buffer yields an empty string, and std::free accepts the null.
  std::string out(bytes ? bytes : "", bytes ? length : 0);
  std::free(bytes);
  return out;
}

}  // namespace chatbloomed::fixture
