// TextTallies: the emoji runs and words of the texts the user sent in a year.
//
// An emoji run is a maximal run of code points from the emoji set (pictographs,
// symbols, regional indicators, ZWJ and VS16), counted under its exact text. A
// word is a maximal run of Unicode word characters (letters, marks, decimal
// digits, connector punctuation, join controls) in the lower-cased text that
// holds two or more ASCII letters a-z and nothing else, minus the stop words.
// Memory grows with the distinct runs and words only. One per analysis; not
// thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/stats.h"
#include "base/unicode_text.h"

namespace chatbloomed::analysis {

class TextTallies {
 public:
  TextTallies();

  // Tallies one sent text. REQUIRES: valid UTF-8.
  void add(std::string_view text);

  // Up to 10 runs and 20 words, largest count first (ties in text
  // order), and the number of emoji runs found in all.
  std::vector<EmojiCount> top_emojis() const;
  std::vector<WordCount> top_words() const;
  std::int64_t total_emojis() const;

  // Exposed for tests: whether a code point counts as a word character.
  static bool is_word_char(char32_t c);
  static bool is_emoji(char32_t c);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Tally = std::unordered_map<std::string, std::int64_t, Hash, std::equal_to<>>;

  void add_emojis(std::string_view text);
  void add_words(std::string_view lower);
  void add_ascii_words(std::string_view text);
  static void bump(Tally& tally, std::string_view key);
  bool is_stop_word(std::string_view word) const;

  Tally m_emojis;
  Tally m_words;
  std::vector<std::string_view> m_stop_words;  // sorted, for binary search
  base::LowerCaser m_lower;
  std::string m_word;  // reused for each ASCII word
};

}  // namespace chatbloomed::analysis
