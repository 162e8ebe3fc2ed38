/*
 * Turns a JSON value into CoreFoundation property list objects and serializes them as binary or
 * XML bytes. to_cf recurses through objects and arrays, maps each scalar JSON type to its CF
 * counterpart, and reads a one-key $date object as a date. property_list_bytes releases the root
 * once serialized and copies the bytes out, so no CF object outlives the call. Unmapped JSON types
 * and trees CoreFoundation will not serialize throw std::invalid_argument.
 */
#include <CoreFoundation/CoreFoundation.h>

#include <stdexcept>

#include "support/property_list_writer.h"

namespace chatbloomed::fixture {
namespace {

// Every reference made here comes from a Create call; the containers retain
// what is added to them, so each is released once added.
CFTypeRef to_cf(const nlohmann::json& value) {
  // Only an object whose single key is $date counts as a date, and its number is passed unchanged
  // as CFAbsoluteTime seconds; any second key keeps it an ordinary dictionary.
  if (value.is_object() && value.size() == 1 && value.contains("$date")) {
    return CFDateCreate(kCFAllocatorDefault, value["$date"].get<double>());
  }
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
      for (const auto& [key, item] : value.items()) {
        CFStringRef cf_key = CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8);
        CFTypeRef cf_item = to_cf(item);
        CFDictionarySetValue(dict, cf_key, cf_item);
        CFRelease(cf_key);
        CFRelease(cf_item);
      }
      return dict;
    }
    case nlohmann::json::value_t::array: {
      CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
      for (const auto& item : value) {
        CFTypeRef cf_item = to_cf(item);
        CFArrayAppendValue(array, cf_item);
        CFRelease(cf_item);
      }
      return array;
    }
    case nlohmann::json::value_t::string:
      return CFStringCreateWithCString(kCFAllocatorDefault, value.get_ref<const std::string&>().c_str(),
                                       kCFStringEncodingUTF8);
    case nlohmann::json::value_t::boolean:
      // The boolean singletons are not created here, so they are retained to keep the caller's one
      // CFRelease balanced.
      return CFRetain(value.get<bool>() ? kCFBooleanTrue : kCFBooleanFalse);
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: {
      const SInt64 number = value.get<std::int64_t>();
      return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &number);
    }
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      return CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &number);
    }
    case nlohmann::json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()));
    }
    default:
      // JSON null lands here, since property lists have no null; the dumped value shows what was
      // refused.
      throw std::invalid_argument("no property list form for " + value.dump());
  }
}

}  // namespace

std::string property_list_bytes(const nlohmann::json& value, PlistFormat format) {
  CFTypeRef root = to_cf(value);
  CFDataRef data = CFPropertyListCreateData(
      kCFAllocatorDefault, root,
      format == PlistFormat::binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0, 0, nullptr);
  // The root is released before the null check, so it is freed whether or not serialization
  // succeeded.
  CFRelease(root);
  if (!data) throw std::invalid_argument("CoreFoundation refused " + value.dump());
  // The bytes are copied into the string because the CFData that holds them is released next.
  std::string out(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                  static_cast<std::size_t>(CFDataGetLength(data)));
  CFRelease(data);
  return out;
}

}  // namespace chatbloomed::fixture
