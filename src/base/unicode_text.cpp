#include "base/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

namespace chatbloomed::base {

namespace detail {

char32_t next_multibyte_code_point(std::string_view text, std::size_t& i) {
  // A sequence is at most four bytes long, so decoding from a window of four
  // reads exactly what decoding from the whole text would, without ICU's
  // 32-bit offsets limiting how long the text may be.
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + i);
  const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - i, 4));
  std::int32_t step = 0;
  UChar32 c;
  U8_NEXT(s, step, window, c);
  i += static_cast<std::size_t>(step);
  return c < 0 ? kMalformedUtf8 : static_cast<char32_t>(c);
}

}  // namespace detail

bool is_valid_utf8(std::string_view text) {
  // ICU's case mapping takes 32-bit lengths; text accepted here must fit them.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  for (std::size_t i = 0; i < text.size();) {
    if (next_code_point(text, i) == kMalformedUtf8) return false;
  }
  return true;
}

namespace {

// ICU's C API only (macOS's libicucore has no C++ API), so the case map gets
// its owner here rather than from ICU's C++ wrappers.
struct CaseMapClose {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

struct LowerCaser::Impl {
  std::unique_ptr<UCaseMap, CaseMapClose> map;
};

LowerCaser::LowerCaser() : m_impl(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  m_impl->map.reset(ucasemap_open("", 0, &status));
  // The root locale needs no data, so only a failed allocation stops ICU
  // here: it is reported as every other one is.
  if (U_FAILURE(status) || !m_impl->map) throw std::bad_alloc();
}

LowerCaser::~LowerCaser() = default;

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
    int32_t n = ucasemap_utf8ToLower(m_impl->map.get(), m_buffer.data(), static_cast<int32_t>(m_buffer.size()),
                                     text.data(), static_cast<int32_t>(text.size()), &status);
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
  if (is_valid_utf8(text)) return std::string(caser.lower(text));
  // ICU would pass broken bytes through unchanged, and text that is not UTF-8
  // must not leave here: each broken sequence, cut where the decoder stops,
  // becomes U+FFFD first.
  std::string repaired;
  repaired.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (next_code_point(text, i) == kMalformedUtf8) {
      repaired += "\xEF\xBF\xBD";
    } else {
      repaired.append(text.substr(at, i - at));
    }
  }
  return std::string(caser.lower(repaired));
}

}  // namespace chatbloomed::base
