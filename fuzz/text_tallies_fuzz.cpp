// Sent texts and archived bodies of arbitrary bytes. The input is cut at each
// 0xFF byte (never part of UTF-8) into texts; every text goes through the
// UTF-8 test as the scan does, the valid ones into the tallies, and every
// piece is also read as an archived body. Checked against references: the
// UTF-8 test against a decoder written from the Unicode tables, the reusable
// lower-caser against the one-shot one, and the tallies against the word and
// emoji rules applied plainly, code point by code point, with sets, code
// points and lower-casing all from ICU's own UnicodeSet and UnicodeString:
// none of the product's classifiers or its lower-caser, so a wrong range in
// them shows.
#include <unicode/locid.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/text_tallies.h"
#include "analysis/typedstream.h"
#include "base/unicode_text.h"
#include "fuzz_support.h"

namespace chatbloomed::fuzz {
namespace {

// Well-formed UTF-8 by the table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool reference_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char b = s[i];
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

// The code points of valid UTF-8 as ICU reads them.
std::vector<UChar32> code_points(std::string_view text) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::vector<UChar32> out;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out.push_back(s.char32At(i));
  return out;
}

std::string utf8(const std::vector<UChar32>& points, std::size_t from, std::size_t to) {
  icu::UnicodeString s;
  for (std::size_t k = from; k < to; ++k) s.append(points[k]);
  std::string out;
  return s.toUTF8String(out);
}

// The emoji set as the rules list it, range by range.
const icu::UnicodeSet& emoji_set() {
  static const icu::UnicodeSet* set = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* made = new icu::UnicodeSet(
        icu::UnicodeString(u"[\\U0001F600-\\U0001F64F\\U0001F300-\\U0001F5FF\\U0001F680-\\U0001F6FF"
                           u"\\U0001F1E0-\\U0001F1FF\\u2702-\\u27B0\\U0001F900-\\U0001F9FF\\U0001FA00-\\U0001FA6F"
                           u"\\U0001FA70-\\U0001FAFF\\u2600-\\u26FF\\U0001F700-\\U0001F77F\\u200D\\uFE0F]"),
        status);
    FUZZ_CHECK(U_SUCCESS(status), "the emoji set");
    return made;
  }();
  return *set;
}

// Word characters in the sense of Unicode regular expressions (UTS #18):
// alphabetic, marks, decimal digits, connector punctuation, join controls.
const icu::UnicodeSet& word_set() {
  static const icu::UnicodeSet* set = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* made = new icu::UnicodeSet(
        icu::UnicodeString(u"[\\p{Alphabetic}\\p{Mark}\\p{Decimal_Number}\\p{Connector_Punctuation}\\p{Join_Control}]"),
        status);
    FUZZ_CHECK(U_SUCCESS(status), "the word set");
    return made;
  }();
  return *set;
}

std::string lower_case(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  return s.toUTF8String(out);
}

constexpr std::string_view kStopWords[] = {
    "the",   "a",     "an",     "and",  "or",    "but",   "in",   "on",   "at",    "to",  "for",  "of",    "is",
    "it",    "you",   "that",   "was",  "are",   "be",    "have", "has",  "had",   "do",  "does", "did",   "will",
    "would", "could", "should", "may",  "might", "must",  "i",    "me",   "my",    "we",  "our",  "he",    "she",
    "they",  "them",  "his",    "her",  "its",   "their", "this", "what", "which", "who", "when", "where", "why",
    "how",   "im",    "dont",   "like", "know",  "think", "want", "just", "get",   "got", "can",  "your",  "about",
    "from",  "with",  "as",     "if",   "not",   "so",    "up",   "out"};

using Tally = std::map<std::string, std::int64_t>;

// The tallies' rules applied plainly, one code point at a time: maximal runs
// of emoji code points in the text as sent, and maximal runs of word
// characters in the lower-cased text that are two or more of a to z.
struct Reference {
  Tally emojis, words;

  static void runs(std::string_view text, const icu::UnicodeSet& member,
                   const std::function<void(std::string_view)>& found) {
    const auto points = code_points(text);
    std::size_t start = SIZE_MAX;
    for (std::size_t k = 0; k <= points.size(); ++k) {
      bool in = k < points.size() && member.contains(points[k]);
      if (in && start == SIZE_MAX) start = k;
      if (!in && start != SIZE_MAX) {
        found(utf8(points, start, k));
        start = SIZE_MAX;
      }
    }
  }

  void add(std::string_view text) {
    runs(text, emoji_set(), [this](std::string_view run) { ++emojis[std::string(run)]; });
    const std::string lower = lower_case(text);
    runs(lower, word_set(), [this](std::string_view run) {
      bool letters = run.size() >= 2;
      for (char c : run) letters = letters && c >= 'a' && c <= 'z';
      bool stop = false;
      for (std::string_view word : kStopWords) stop = stop || run == word;
      if (letters && !stop) ++words[std::string(run)];
    });
  }
};

template <class Entry, class Key>
void check_top(const std::vector<Entry>& top, Key key, const Tally& expected, std::size_t limit,
               const std::string& input) {
  FUZZ_CHECK(top.size() == std::min(limit, expected.size()), input);
  std::int64_t previous = INT64_MAX;
  Tally listed;
  for (const Entry& e : top) {
    FUZZ_CHECK(e.count <= previous, input);
    previous = e.count;
    auto it = expected.find(e.*key);
    FUZZ_CHECK(it != expected.end() && it->second == e.count, e.*key);
    listed[e.*key] = e.count;
  }
  // With no more entries than the list holds, which ones make it is settled.
  if (expected.size() <= limit) FUZZ_CHECK(listed == expected, input);
}

void check_results(const analysis::TextTallies& tallies, const Reference& reference, const std::string& input) {
  check_top(tallies.top_words(), &analysis::WordCount::word, reference.words, 20, input);
  check_top(tallies.top_emojis(), &analysis::EmojiCount::emoji, reference.emojis, 10, input);
  std::int64_t runs = 0;
  for (const auto& [run, count] : reference.emojis) runs += count;
  FUZZ_CHECK(tallies.total_emojis() == runs, input);
}

}  // namespace
}  // namespace chatbloomed::fuzz

using namespace chatbloomed;
using namespace chatbloomed::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  analysis::TextTallies tallies;
  base::LowerCaser caser;
  Reference reference;
  std::string_view rest = input;
  for (;;) {
    std::size_t cut = rest.find('\xFF');
    std::string_view text = rest.substr(0, cut);
    bool valid = base::is_valid_utf8(text);
    FUZZ_CHECK(valid == reference_utf8(text), std::string(text));
    if (valid) {
      tallies.add(text);
      reference.add(text);
      std::string once = base::to_lower_full(text);
      FUZZ_CHECK(caser.lower(text) == once, std::string(text));
      FUZZ_CHECK(once == lower_case(text), std::string(text));
    }
    if (auto body = analysis::typedstream_text(text)) {
      FUZZ_CHECK(body->data() >= text.data() && body->data() + body->size() <= text.data() + text.size(),
                 std::string(text));
      FUZZ_CHECK(base::is_valid_utf8(*body), std::string(*body));
      tallies.add(*body);
      reference.add(*body);
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  check_results(tallies, reference, input);
  return 0;
}
