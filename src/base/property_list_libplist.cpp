// libplist's parser behind read_property_list (Linux).
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "base/property_list.h"

namespace chatbloomed::base {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistOwner = std::unique_ptr<void, PlistFree>;

// Deeper nesting than any real property list: a crafted file must not run
// the conversion off the stack.
constexpr int kMaxDepth = 256;

std::optional<nlohmann::json> to_json(plist_t node, int depth);

// Builds a JSON object from the dictionary's entries in iteration order. It gives nullopt if any
// value fails or a key comes back null, and frees the iterator on both exits.
std::optional<nlohmann::json> dict_to_json(plist_t node, int depth) {
  nlohmann::json out = nlohmann::json::object();
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(node, &it);
  if (!it) return out;
  for (;;) {
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, it, &key, &item);
    // A null item ends the walk.
    if (!item) {
      std::free(key);
      break;
    }
    // From here the key is freed on every path; out[key] copies it into the object before that.
    std::unique_ptr<char, decltype(&std::free)> owned_key(key, &std::free);
    auto value = to_json(item, depth + 1);
    if (!value || !key) {
      std::free(it);
      return std::nullopt;
    }
    out[key] = std::move(*value);
  }
  std::free(it);
  return out;
}

std::optional<nlohmann::json> to_json(plist_t node, int depth) {
  // The root is depth 0, so one container too deep anywhere fails the whole read rather than just
  // that branch.
  if (depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_DICT:
      return dict_to_json(node, depth);
    case PLIST_ARRAY: {
      nlohmann::json out = nlohmann::json::array();
      const std::uint32_t size = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < size; ++i) {
        auto value = to_json(plist_array_get_item(node, i), depth + 1);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
      }
      return out;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return nlohmann::json(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return nlohmann::json(value != 0);
    }
    case PLIST_UINT: {
      // Binary property lists keep integers as signed 64-bit values, which
      // libplist hands back in an unsigned one.
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // The cast takes the bits back as signed: a stored -1 comes back as 0xFFFFFFFFFFFFFFFF and
      // becomes -1 again.
      return nlohmann::json(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      // JSON has no literal for NaN or infinity, so these become null.
      if (!std::isfinite(value)) return nlohmann::json(nullptr);
      return nlohmann::json(value);
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t micros = 0;
      plist_get_date_val(node, &seconds, &micros);
      // The fraction comes back without its sign: before 2001 it counts
      // back from the whole seconds, which were truncated toward zero.
      std::int64_t whole = seconds;
      // Example: -1.5 s arrives as seconds -1, micros 500000; whole becomes -2 and micros 500000,
      // giving -2 + 0.5 = -1.5.
      if (seconds < 0 && micros > 0) {
        whole -= 1;
        micros = 1'000'000 - micros;
      }
      return nlohmann::json(apple_time_to_iso8601(whole, micros));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      nlohmann::json::binary_t data;
      if (bytes) data.assign(bytes, bytes + length);
      return nlohmann::json::binary(std::move(data));
    }
    // Any other node type becomes null instead of failing the read.
    default:
      return nlohmann::json(nullptr);
  }
}

}  // namespace

Result<nlohmann::json> read_property_list(std::string_view bytes) {
  // plist_from_memory takes a 32-bit length, so longer input is refused before parsing, as is
  // empty input.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return failure("Not a property list");
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  // The tree is owned before the null check, so it is freed on every return, including after
  // conversion.
  PlistOwner owner(root);
  if (!root) return failure("Not a property list");
  auto value = to_json(root, 0);
  if (!value) return failure("Not a property list");
  return std::move(*value);
}

}  // namespace chatbloomed::base
