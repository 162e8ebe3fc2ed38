/*
 * Checks how TextTallies splits text into words and emoji runs, and how it ranks them. Each text
 * goes through add, then top_words, top_emojis and total_emojis are compared with counts worked
 * out by hand. The helpers turn a top list into a map, so cases compare counts without depending
 * on list order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "analysis/text_tallies.h"

namespace chatbloomed::analysis {
namespace {

// A fresh TextTallies per call keeps counts from other cases out.
std::map<std::string, std::int64_t> words_of(std::initializer_list<std::string_view> texts) {
  TextTallies tallies;
  for (auto t : texts) tallies.add(t);
  std::map<std::string, std::int64_t> out;
  for (const auto& w : tallies.top_words()) out[w.word] = w.count;
  return out;
}

std::map<std::string, std::int64_t> emojis_of(std::initializer_list<std::string_view> texts) {
  TextTallies tallies;
  for (auto t : texts) tallies.add(t);
  std::map<std::string, std::int64_t> out;
  for (const auto& e : tallies.top_emojis()) out[e.emoji] = e.count;
  return out;
}

using Counts = std::map<std::string, std::int64_t>;

TEST(TextTallies, WordsAreMaximalRunsOfAsciiLettersAfterLowerCasing) {
  struct Case {
    const char* text;
    Counts words;
  } cases[] = {
      {"Don't", {{"don", 1}}},
      {"I'm im dont", {}},
      {"HELLO hello Hello", {{"hello", 3}}},
      {"café cafe\u0301 naïve", {}},
      {"R2D2 x2 snake_case", {}},
      {"hello-world", {{"hello", 1}, {"world", 1}}},
      {"ok\U0001F44D", {{"ok", 1}}},
      {"\u212Aing", {{"king", 1}}},                   // Kelvin sign lower-cases to ASCII k
      {"\u0130stanbul ISTANBUL", {{"istanbul", 1}}},  // İ becomes i + combining dot, a mark
      {"привет мир 你好", {}},
      {"a b c 1234 !!", {}},
      {"zwj\u200Djoined ok\u00A0go", {{"ok", 1}, {"go", 1}}},
      {"the cat and THE dog", {{"cat", 1}, {"dog", 1}}},
  };
  // An empty map means no run in that text counts as a word, as with one-letter runs, "the" and
  // "and", or letters next to digits, underscores or non-ASCII letters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(words_of({c.text}), c.words);
  }
}

// Emojis written side by side form one run and count as a single entry; a blank between them makes
// separate runs.
TEST(TextTallies, EmojiRunsAreCountedWholeAndExactlyAsWritten) {
  const std::string joy = "\U0001F602";
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string thumbs_tone = "\U0001F44D\U0001F3FD";
  const std::string heart = "\u2764\uFE0F";
  const std::string flag_us = "\U0001F1FA\U0001F1F8", flag_fr = "\U0001F1EB\U0001F1F7";
  struct Case {
    std::string text;
    Counts emojis;
  } cases[] = {
      {joy + joy, {{joy + joy, 1}}},
      {joy + " " + joy, {{joy, 2}}},
      {family, {{family, 1}}},
      {thumbs_tone, {{thumbs_tone, 1}}},
      {heart, {{heart, 1}}},
      {flag_us + flag_fr, {{flag_us + flag_fr, 1}}},
      {"1\uFE0F\u20E3", {{"\uFE0F", 1}}},  // keycap: only VS16 is in the set
      {"\u2B50\u231A\u203C\U0001F004", {}},
      {"ok" + joy + "ok", {{joy, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(emojis_of({c.text}), c.emojis);
  }
}

TEST(TextTallies, TopListsKeepTheLargestAndTotalCountsEveryRun) {
  TextTallies tallies;
  std::string text;
  // U+1F600 to U+1F60A encode as F0 9F 98 plus a last byte from 0x80 to 0x8A; for example, c =
  // 0x1F605 gives 0x85.
  for (char32_t c = 0x1F600; c < 0x1F600 + 11; ++c) {
    // Eleven different emojis, each used once, separated by blanks.
    char buf[5] = {static_cast<char>(0xF0), static_cast<char>(0x9F), static_cast<char>(0x98),
                   static_cast<char>(0x80 + (c - 0x1F600)), 0};
    text += buf;
    text += ' ';
  }
  tallies.add(text);
  // Repeating U+1F600 gives it count 2, so it leads the list, and total_emojis reaches 12: eleven
  // runs plus this one.
  tallies.add("\U0001F600 zebra zebra yak");
  EXPECT_EQ(tallies.total_emojis(), 12);
  auto top = tallies.top_emojis();
  // Eleven distinct emojis, but the list is capped at ten.
  ASSERT_EQ(top.size(), 10u);
  EXPECT_EQ(top[0].emoji, "\U0001F600");
  EXPECT_EQ(top[0].count, 2);
  auto words = tallies.top_words();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].word, "zebra");
  EXPECT_EQ(words[0].count, 2);

  TextTallies many;
  // Twenty-five distinct words, "wa" to "wy", each used once, against a cap of twenty.
  for (int i = 0; i < 25; ++i) many.add(std::string("w") + static_cast<char>('a' + i));
  EXPECT_EQ(many.top_words().size(), 20u);
}

}  // namespace
}  // namespace chatbloomed::analysis
