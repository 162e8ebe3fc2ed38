// CoreFoundation's parser behind read_property_list (macOS).
#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <optional>
#include <vector>

#include "base/property_list.h"

namespace chatbloomed::base {
namespace {

// Owns one CoreFoundation reference from a Create or Copy call.
class CfOwner {
 public:
  // Takes ownership of `ref`, which may be null; copying is deleted, so the reference is released
  // exactly once.
  explicit CfOwner(CFTypeRef ref) : m_ref(ref) {}
  CfOwner(const CfOwner&) = delete;
  CfOwner& operator=(const CfOwner&) = delete;
  ~CfOwner() {
    if (m_ref) CFRelease(m_ref);
  }
  CFTypeRef get() const { return m_ref; }

 private:
  CFTypeRef m_ref;
};

// Deeper nesting than any real property list: a crafted file must not run
// the conversion off the stack.
constexpr int kMaxDepth = 256;

std::string utf8(CFStringRef text) {
  const CFRange all = CFRangeMake(0, CFStringGetLength(text));
  CFIndex size = 0;
  // The first call only measures: with a null buffer it stores the UTF-8 byte count in size. The
  // second call fills a string of that length, and the resize trims it to what was actually
  // written.
  CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size);
  std::string out(static_cast<std::size_t>(size), '\0');
  CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8*>(out.data()), size, &size);
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// Converts the tree recursively, with the root at depth 0. Any nullopt from a child aborts the
// whole conversion, so a single bad node fails the entire list rather than being dropped.
std::optional<nlohmann::json> to_json(CFTypeRef node, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const CFTypeID type = CFGetTypeID(node);
  if (type == CFDictionaryGetTypeID()) {
    auto dict = static_cast<CFDictionaryRef>(node);
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<std::size_t>(count));
    std::vector<const void*> values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    nlohmann::json out = nlohmann::json::object();
    for (CFIndex i = 0; i < count; ++i) {
      // JSON object keys must be strings, so a dictionary with any non-string key makes the whole
      // list unreadable instead of losing that entry.
      if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) return std::nullopt;
      auto value = to_json(values[i], depth + 1);
      if (!value) return std::nullopt;
      out[utf8(static_cast<CFStringRef>(keys[i]))] = std::move(*value);
    }
    return out;
  }
  if (type == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(node);
    nlohmann::json out = nlohmann::json::array();
    for (CFIndex i = 0, count = CFArrayGetCount(array); i < count; ++i) {
      auto value = to_json(CFArrayGetValueAtIndex(array, i), depth + 1);
      if (!value) return std::nullopt;
      out.push_back(std::move(*value));
    }
    return out;
  }
  if (type == CFStringGetTypeID()) return nlohmann::json(utf8(static_cast<CFStringRef>(node)));
  // Booleans are a type of their own, never a CFNumber.
  if (type == CFBooleanGetTypeID()) return nlohmann::json(CFBooleanGetValue(static_cast<CFBooleanRef>(node)) != 0);
  if (type == CFNumberGetTypeID()) {
    auto number = static_cast<CFNumberRef>(node);
    if (CFNumberIsFloatType(number)) {
      double value = 0;
      CFNumberGetValue(number, kCFNumberDoubleType, &value);
      // NaN and infinities have no JSON form, so they become null.
      if (!std::isfinite(value)) return nlohmann::json(nullptr);
      return nlohmann::json(value);
    }
    SInt64 value = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &value);
    return nlohmann::json(static_cast<std::int64_t>(value));
  }
  if (type == CFDateGetTypeID()) {
    const CFAbsoluteTime at = CFDateGetAbsoluteTime(static_cast<CFDateRef>(node));
    // Dates more than 1e15 seconds from 2001 become null, which keeps the conversion of whole to
    // int64 far inside its range.
    if (!std::isfinite(at) || std::fabs(at) > 1e15) return nlohmann::json(nullptr);
    double whole = std::floor(at);
    // Rounding can reach a full second. For example, 10.9999996 gives whole 10 and 999999.6 rounds
    // to 1000000, which carries into whole 11 with 0 microseconds. For -0.5, floor gives -1 and
    // the fraction gives 500000.
    auto micros = static_cast<std::int32_t>(std::llround((at - whole) * 1e6));
    if (micros >= 1'000'000) {
      whole += 1;
      micros = 0;
    }
    return nlohmann::json(apple_time_to_iso8601(static_cast<std::int64_t>(whole), micros));
  }
  if (type == CFDataGetTypeID()) {
    auto data = static_cast<CFDataRef>(node);
    const UInt8* bytes = CFDataGetBytePtr(data);
    nlohmann::json::binary_t out;
    // An empty CFData may give a null byte pointer, and the value is then an empty binary.
    if (bytes) out.assign(bytes, bytes + CFDataGetLength(data));
    return nlohmann::json::binary(std::move(out));
  }
  return nlohmann::json(nullptr);
}

}  // namespace

Result<nlohmann::json> read_property_list(std::string_view bytes) {
  // Empty input is refused before CoreFoundation is involved.
  if (bytes.empty()) return failure("Not a property list");
  // The bytes are only read while this call lasts, so CoreFoundation need
  // not copy them.
  CfOwner data(CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                           static_cast<CFIndex>(bytes.size()), kCFAllocatorNull));
  if (!data.get()) return failure("Not a property list");
  // With null format and error pointers, the parser accepts binary or XML by itself, and only
  // success or failure is used.
  CfOwner root(CFPropertyListCreateWithData(kCFAllocatorDefault, static_cast<CFDataRef>(data.get()),
                                            kCFPropertyListImmutable, nullptr, nullptr));
  if (!root.get()) return failure("Not a property list");
  // Nodes at depths 0 through kMaxDepth are accepted; any node one level deeper fails the whole
  // list.
  auto value = to_json(root.get(), 0);
  if (!value) return failure("Not a property list");
  return std::move(*value);
}

}  // namespace chatbloomed::base
