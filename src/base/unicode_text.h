// Unicode helpers over UTF-8 text, backed by ICU.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace chatbloomed::base {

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
