#include "analysis/text_tallies.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace chatbloomed::analysis {
namespace {

constexpr std::array<std::string_view, 73> kStopWords = {
    "the",   "a",     "an",     "and",  "or",    "but",   "in",   "on",   "at",    "to",  "for",  "of",    "is",
    "it",    "you",   "that",   "was",  "are",   "be",    "have", "has",  "had",   "do",  "does", "did",   "will",
    "would", "could", "should", "may",  "might", "must",  "i",    "me",   "my",    "we",  "our",  "he",    "she",
    "they",  "them",  "his",    "her",  "its",   "their", "this", "what", "which", "who", "when", "where", "why",
    "how",   "im",    "dont",   "like", "know",  "think", "want", "just", "get",   "got", "can",  "your",  "about",
    "from",  "with",  "as",     "if",   "not",   "so",    "up",   "out"};

struct Range {
  char32_t from, to;
};
constexpr std::array<Range, 12> kEmojiRanges = {{{0x1F600, 0x1F64F},
                                                 {0x1F300, 0x1F5FF},
                                                 {0x1F680, 0x1F6FF},
                                                 {0x1F1E0, 0x1F1FF},
                                                 {0x2702, 0x27B0},
                                                 {0x1F900, 0x1F9FF},
                                                 {0x1FA00, 0x1FA6F},
                                                 {0x1FA70, 0x1FAFF},
                                                 {0x2600, 0x26FF},
                                                 {0x1F700, 0x1F77F},
                                                 {0x200D, 0x200D},
                                                 {0xFE0F, 0xFE0F}}};

constexpr bool ascii_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// What the word scan asks of each byte of an ASCII text, one look-up each.
enum : std::uint8_t { kWordByte = 1, kLetterByte = 2, kUpperByte = 4 };
constexpr std::array<std::uint8_t, 256> kAsciiClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 0x80; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    if (ascii_word_char(byte)) classes[byte] |= kWordByte;
    if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') classes[byte] |= kLetterByte;
    if (byte >= 'A' && byte <= 'Z') classes[byte] |= kUpperByte;
  }
  return classes;
}();

using base::next_code_point;

}  // namespace

TextTallies::TextTallies() : m_stop_words(kStopWords.begin(), kStopWords.end()) {
  std::sort(m_stop_words.begin(), m_stop_words.end());
}

bool TextTallies::is_emoji(char32_t c) {
  if (c < 0x200D) return false;  // everything below is outside the set; keeps ASCII cheap
  for (const auto& r : kEmojiRanges) {
    if (c >= r.from && c <= r.to) return true;
  }
  return false;
}

bool TextTallies::is_word_char(char32_t c) {
  if (c < 0x80) return ascii_word_char(static_cast<unsigned char>(c));
  UChar32 u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_hasBinaryProperty(u, UCHAR_JOIN_CONTROL)) return true;
  switch (u_charType(u)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

void TextTallies::bump(Tally& tally, std::string_view key) {
  if (auto it = tally.find(key); it != tally.end()) {
    ++it->second;
  } else {
    tally.emplace(std::string(key), 1);
  }
}

bool TextTallies::is_stop_word(std::string_view word) const {
  return std::binary_search(m_stop_words.begin(), m_stop_words.end(), word);
}

void TextTallies::add(std::string_view text) {
  // Most texts are plain ASCII: no emoji can be in them, and their words
  // need neither decoding nor ICU.
  const auto first =
      std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (first == text.end()) {
    add_ascii_words(text);
    return;
  }
  // Most of the others have plain words before their first emoji or
  // accent: those go the ASCII way too, and only the rest needs ICU. The
  // cut is at ASCII white space, which ends every word and emoji run, and
  // which lower-casing's one rule that looks at neighbours (a final sigma)
  // does not look past.
  std::string_view rest = text;
  if (const std::size_t cut = text.find_last_of(" \t\n\v\f\r", static_cast<std::size_t>(first - text.begin()));
      cut != std::string_view::npos) {
    add_ascii_words(text.substr(0, cut));
    rest = text.substr(cut);
  }
  add_emojis(rest);
  add_words(m_lower.lower(rest));
}

void TextTallies::add_ascii_words(std::string_view text) {
  auto class_at = [&text](std::size_t i) { return kAsciiClasses[static_cast<unsigned char>(text[i])]; };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!(class_at(i) & kWordByte)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // What every byte of the word is, and what any is.
    std::uint8_t every = kLetterByte, any = 0;
    for (; i < text.size(); ++i) {
      const std::uint8_t byte = class_at(i);
      if (!(byte & kWordByte)) break;
      every &= byte;
      any |= byte;
    }
    if (!(every & kLetterByte) || i - start < 2) continue;
    // Most words are written in lower case already and need no copy.
    if (!(any & kUpperByte)) {
      bump(m_words, text.substr(start, i - start));
      continue;
    }
    m_word.assign(text.substr(start, i - start));
    for (char& c : m_word) c = static_cast<char>(c | 0x20);
    bump(m_words, m_word);
  }
}

void TextTallies::add_emojis(std::string_view text) {
  std::size_t i = 0;
  std::size_t run_start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t at = i;
    // Every emoji is at least three bytes long; ASCII can't be one.
    bool member = static_cast<unsigned char>(text[i]) >= 0xE0 && is_emoji(next_code_point(text, i));
    if (!member) {
      if (i == at) next_code_point(text, i);
      if (run_start != std::string_view::npos) {
        bump(m_emojis, text.substr(run_start, at - run_start));
        run_start = std::string_view::npos;
      }
    } else if (run_start == std::string_view::npos) {
      run_start = at;
    }
  }
  if (run_start != std::string_view::npos) bump(m_emojis, text.substr(run_start));
}

void TextTallies::add_words(std::string_view lower) {
  std::size_t i = 0;
  while (i < lower.size()) {
    // Skip to the start of the next run of word characters.
    std::size_t at = i;
    char32_t c = next_code_point(lower, i);
    if (!is_word_char(c)) continue;
    std::size_t start = at;
    bool letters_only = c >= 'a' && c <= 'z';
    std::size_t end = i;
    while (i < lower.size()) {
      std::size_t before = i;
      char32_t d = next_code_point(lower, i);
      if (!is_word_char(d)) {
        i = before;
        break;
      }
      letters_only = letters_only && d >= 'a' && d <= 'z';
      end = i;
    }
    std::string_view word = lower.substr(start, end - start);
    if (letters_only && word.size() >= 2) bump(m_words, word);
  }
}

namespace {

template <class Entry, class Keep>
std::vector<Entry> top_entries(const auto& tally, std::size_t limit, Keep&& keep) {
  std::vector<const std::pair<const std::string, std::int64_t>*> entries;
  entries.reserve(tally.size());
  for (const auto& entry : tally) {
    if (keep(entry.first)) entries.push_back(&entry);
  }
  // Equal counts go by text, so the order the texts came in decides nothing.
  auto before = [](const auto* a, const auto* b) {
    return a->second != b->second ? a->second > b->second : a->first < b->first;
  };
  const std::size_t kept = std::min(limit, entries.size());
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(), before);
  std::vector<Entry> top;
  for (std::size_t i = 0; i < kept; ++i) top.push_back(Entry{entries[i]->first, entries[i]->second});
  return top;
}

}  // namespace

std::vector<EmojiCount> TextTallies::top_emojis() const {
  return top_entries<EmojiCount>(m_emojis, 10, [](const std::string&) { return true; });
}
// Stop words are counted like any word and left out only here: one look-up
// per word instead of two.
std::vector<WordCount> TextTallies::top_words() const {
  return top_entries<WordCount>(m_words, 20, [this](const std::string& word) { return !is_stop_word(word); });
}

std::int64_t TextTallies::total_emojis() const {
  std::int64_t total = 0;
  for (const auto& [run, count] : m_emojis) total += count;
  return total;
}

}  // namespace chatbloomed::analysis
