// The one UTF-8 step every scan of text uses: what it decodes, how far it
// moves, where a broken sequence ends, and what lower-casing makes of one.
#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chatbloomed::base {
namespace {

// Each step as "U+XXXX/bytes", or "bad/bytes" for a malformed sequence.
std::string steps(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = next_code_point(text, i);
    char step[32];
    if (c == kMalformedUtf8) {
      std::snprintf(step, sizeof step, "bad/%zu", i - at);
    } else {
      std::snprintf(step, sizeof step, "U+%04X/%zu", static_cast<unsigned>(c), i - at);
    }
    out += out.empty() ? step : std::string(" ") + step;
  }
  return out;
}

TEST(NextCodePoint, StepsOverWholeSequencesAndBrokenPrefixes) {
  struct Case {
    const char* name;
    std::string text;
    const char* steps;
    bool valid;
  } cases[] = {
      {"ASCII", "a\x7f", "U+0061/1 U+007F/1", true},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "U+00E9/2 U+20AC/3 U+1F600/4", true},
      {"NUL is a code point", std::string("a\0b", 3), "U+0061/1 U+0000/1 U+0062/1", true},
      {"lone continuation byte",
       "\x80"
       "a",
       "bad/1 U+0061/1", false},
      {"sequence cut by the end", "a\xe2\x82", "U+0061/1 bad/2", false},
      {"sequence cut by ASCII",
       "\xe2\x82"
       "a",
       "bad/2 U+0061/1", false},
      {"overlong form", "\xc0\x80", "bad/1 bad/1", false},
      {"surrogate", "\xed\xa0\x80", "bad/1 bad/1 bad/1", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "bad/1 bad/1 bad/1 bad/1", false},
      {"the last code point", "\xf4\x8f\xbf\xbf", "U+10FFFF/4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(steps(c.text), c.steps);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

// Lower-casing never hands on bytes that are not UTF-8: each broken sequence
// becomes one U+FFFD, as Unicode's practice for maximal subparts has it.
TEST(ToLowerFull, BrokenSequencesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string lower;
  } cases[] = {
      {"valid text is only lower-cased", "\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},
      {"lone continuation byte",
       "A\x80"
       "B",
       "a\xef\xbf\xbd"
       "b"},
      {"sequence cut off at the end", "\xc3\x89\xe2\x82", "\xc3\xa9\xef\xbf\xbd"},
      {"overlong slash, byte by byte",
       "\xc0\xaf"
       "Z",
       "\xef\xbf\xbd\xef\xbf\xbd"
       "z"},
      {"surrogate, byte by byte",
       "\xed\xa0\x80"
       "Q",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
       "q"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lower = to_lower_full(c.text);
    EXPECT_EQ(lower, c.lower);
    EXPECT_TRUE(is_valid_utf8(lower));
  }
}

}  // namespace
}  // namespace chatbloomed::base
