#include "analysis/typedstream.h"

#include <cstdint>

#include "base/unicode_text.h"

namespace chatbloomed::analysis {

std::optional<std::string_view> typedstream_text(std::string_view blob) {
  // The archived NSString's payload follows its class name as
  //   ... 84 01 2B <length> <UTF-8 bytes> ...
  // where <length> is one byte below 0x80, 0x81 + 16-bit or 0x82 + 32-bit
  // little-endian. The marker comes a few bytes after the class name.
  constexpr std::string_view kClass = "NSString";
  constexpr std::string_view kMarker = "\x84\x01\x2B";
  std::size_t cls = blob.find(kClass);
  if (cls == std::string_view::npos) return std::nullopt;
  std::size_t marker = blob.find(kMarker, cls + kClass.size());
  if (marker == std::string_view::npos || marker - (cls + kClass.size()) > 8) return std::nullopt;

  std::size_t pos = marker + kMarker.size();
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(blob[at]); };
  if (pos >= blob.size()) return std::nullopt;
  std::uint64_t length = 0;
  std::uint8_t tag = byte(pos++);
  if (tag < 0x80) {
    length = tag;
  } else if (tag == 0x81 || tag == 0x82) {
    std::size_t width = tag == 0x81 ? 2 : 4;
    if (blob.size() - pos < width) return std::nullopt;
    for (std::size_t k = 0; k < width; ++k) length |= static_cast<std::uint64_t>(byte(pos + k)) << (8 * k);
    pos += width;
  } else {
    return std::nullopt;
  }
  if (length > blob.size() - pos) return std::nullopt;
  std::string_view text = blob.substr(pos, static_cast<std::size_t>(length));
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace chatbloomed::analysis
