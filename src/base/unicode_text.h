// Unicode helpers over UTF-8 text, backed by ICU.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace chatbloomed::base {

// What next_code_point gives for a malformed sequence; no code point has
// this value.
inline constexpr char32_t kMalformedUtf8 = 0xFFFF'FFFF;

namespace detail {
char32_t next_multibyte_code_point(std::string_view text, std::size_t& i);
}  // namespace detail

// Decodes the code point that starts at byte `i` of `text` and moves `i`
// past it. A malformed sequence (surrogate, overlong form, stray or missing
// continuation byte) gives kMalformedUtf8 and moves `i` past its longest
// well-begun prefix, at least one byte, as ICU's U8_NEXT does.
// REQUIRES: i < text.size()
inline char32_t next_code_point(std::string_view text, std::size_t& i) {
  // Most text is ASCII; that step stays inline in the hot loops.
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  return detail::next_multibyte_code_point(text, i);
}

// True iff `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// The full Unicode lower-case mapping (root locale), e.g. "İ" becomes "i̇".
// Invalid UTF-8 sequences come out as U+FFFD.
std::string to_lower_full(std::string_view text);

// Reusable lower-caser for hot loops: keeps its ICU object and output buffer.
class LowerCaser {
 public:
  LowerCaser();
  ~LowerCaser();
  LowerCaser(const LowerCaser&) = delete;
  LowerCaser& operator=(const LowerCaser&) = delete;

  // The lower-cased text, valid until the next call. REQUIRES: valid UTF-8.
  std::string_view lower(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::string m_buffer;
};

}  // namespace chatbloomed::base
