#include "base/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace chatbloomed::base {

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return text.size() <= static_cast<std::size_t>(INT32_MAX);
}

struct LowerCaser::Impl {
  UCaseMap* map = nullptr;
};

LowerCaser::LowerCaser() : m_impl(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  m_impl->map = ucasemap_open("", 0, &status);
}

LowerCaser::~LowerCaser() {
  if (m_impl->map) ucasemap_close(m_impl->map);
}

std::string_view LowerCaser::lower(std::string_view text) {
  bool ascii = true;
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  m_buffer.resize(text.size());
  if (ascii) {
    // ASCII lower-cases byte for byte; ICU is needed only beyond it.
    for (std::size_t i = 0; i < text.size(); ++i) {
      char ch = text[i];
      m_buffer[i] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
    }
    return m_buffer;
  }
  // Lower-casing can lengthen text (İ is 2 bytes, i̇ is 3); retry once with
  // the size ICU asks for.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(m_impl->map, m_buffer.data(), static_cast<int32_t>(m_buffer.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      m_buffer.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) return {};
    m_buffer.resize(static_cast<std::size_t>(n));
    return m_buffer;
  }
  return {};
}

std::string to_lower_full(std::string_view text) {
  LowerCaser caser;
  return std::string(caser.lower(text));
}

}  // namespace chatbloomed::base
