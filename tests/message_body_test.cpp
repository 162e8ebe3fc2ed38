/*
 * Checks how message bodies are read: typedstream_text pulls the text out of an archived body or
 * gives nothing, and the analysis counts archived bodies as messages and words while leaving
 * tapback reactions out. Stores come from MessagesStore with the two newer columns added by hand,
 * or from the demo tool in its current shape, and analyze_messages(2025) then reads the temporary
 * home.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "analysis/analyze.h"
#include "analysis/typedstream.h"
#include "support/fixture_store.h"
#include "support/typedstream_writer.h"

namespace chatbloomed::analysis {
namespace {

using fixture::apple_seconds_utc;
using fixture::Blob;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;
using nlohmann::json;

using support::typedstream;

TEST(Typedstream, DecodesTheStringOrNothing) {
  // Lengths on either side of 128, 256 and 65536, with the empty text as well.
  for (std::size_t n : {0u, 5u, 127u, 128u, 255u, 256u, 65535u, 65536u}) {
    SCOPED_TRACE(n);
    std::string text(n, 'a');
    EXPECT_EQ(typedstream_text(typedstream(text)), std::optional<std::string_view>(text));
  }
  // A family emoji joined by zero-width joiners, and an object replacement character, must come
  // back byte for byte.
  const std::string emoji = "hi \U0001F468\u200D\U0001F469\u200D\U0001F467 \uFFFC";
  EXPECT_EQ(typedstream_text(typedstream(emoji)), std::optional<std::string_view>(emoji));

  std::string whole = typedstream("hello there");
  const std::string long_text(300, 'a');
  // Cutting this 300-character blob one byte before its text starts ends it inside the length.
  std::string long_blob = typedstream(long_text);
  struct Case {
    const char* name;
    std::string blob;
  } broken[] = {
      {"cut inside the text", whole.substr(0, whole.find("there"))},
      {"cut inside the length", long_blob.substr(0, long_blob.find(long_text) - 1)},
      {"length past the end", typedstream("short", {.declared_length = 120, .transcription = {}}).substr(0, 90)},
      {"invalid UTF-8", typedstream("bad \xff text")},
      {"no class name", std::string("\x84\x01\x2b\x05hello", 9)},
      {"garbage", std::string(64, '\x84')},
      {"empty", std::string()},
  };
  // Each damaged blob gives nullopt, never a partial string.
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typedstream_text(c.blob), std::nullopt);
  }
}

// Words and counts regardless of the order of equal counts.
std::map<std::string, int> word_counts(const json& top_words) {
  std::map<std::string, int> out;
  // Keyed by word, so equal counts in any order give the same map.
  for (const auto& w : top_words) out[w["word"]] = w["count"];
  return out;
}

class MessageBodyTest : public ::testing::Test {
 protected:
  // A store of the newer shape: bodies in attributedBody, reactions as rows.
  void add_newer_columns(MessagesStore& store) {
    store.exec("ALTER TABLE message ADD COLUMN attributedBody BLOB");
    store.exec("ALTER TABLE message ADD COLUMN associated_message_type INTEGER DEFAULT 0");
  }
  // Every row goes to handle 1, the only handle added, and falls one nanosecond after the last, so
  // rows keep their order within the same day.
  std::int64_t add(MessagesStore& store, fixture::Value text, fixture::Value body, std::int64_t reaction,
                   bool from_me = true) {
    return store.run(
        "INSERT INTO message (text, handle_id, is_from_me, date, attributedBody, associated_message_type) "
        "VALUES (?1, 1, ?2, ?3, ?4, ?5)",
        {text, std::int64_t{from_me}, to_nanos(apple_seconds_utc(2025, 4, 4)) + m_next++, body, reaction});
  }
  ScopedTimeZone m_tz{"UTC"};
  TempHome m_home;
  std::int64_t m_next = 0;
};

// Sent: the four user rows with reaction 0; the two reactions are not counted at all, and the one
// received row is the one received message.
TEST_F(MessageBodyTest, ArchivedBodiesCountAndReactionsDoNot) {
  MessagesStore store(m_home);
  store.add_handle("+15550100001");
  add_newer_columns(store);
  add(store, nullptr, Blob{typedstream("archived words \U0001F602")}, 0);
  add(store, std::string(), Blob{typedstream("archived")}, 0);          // empty text: the body counts
  add(store, std::string("plain"), Blob{typedstream("ignored")}, 0);    // text wins when present
  add(store, nullptr, Blob{"garbage"}, 0);                              // no text, still a message
  add(store, std::string("Loved \u201Csee you\u201D"), nullptr, 2000);  // reactions: not messages at all
  add(store, nullptr, Blob{typedstream("Laughed at \u201Cthat\u201D")}, 3003);
  add(store, nullptr, Blob{typedstream("received words")}, 0, false);
  json r = json::parse(to_json(analyze_messages(2025).value()));
  EXPECT_EQ(r["totalMessagesSent"], 4);
  EXPECT_EQ(r["totalMessagesReceived"], 1);
  // "archived" comes from two bodies and "plain" from text chosen over its body; "ignored", the
  // received body and the reactions add no top words.
  EXPECT_EQ(word_counts(r["topWords"]), (std::map<std::string, int>{{"archived", 2}, {"words", 1}, {"plain", 1}}));
  EXPECT_EQ(r["totalEmojis"], 1);
}

// Without associated_message_type, "Loved “plain”" is an ordinary message and its words count.
TEST_F(MessageBodyTest, StoresWithoutTheNewerColumnsAreReadAsBefore) {
  MessagesStore store(m_home);
  auto h = store.add_handle("+15550100001");
  store.sent(h, to_nanos(apple_seconds_utc(2025, 4, 4)), "Loved \u201Cplain\u201D");
  json r = json::parse(to_json(analyze_messages(2025).value()));
  EXPECT_EQ(word_counts(r["topWords"]), (std::map<std::string, int>{{"loved", 1}, {"plain", 1}}));
}

// A generated history of the current shape: many bodies only archived, and
// tapbacks quoting other people. The archived words must count, the quoted
// reaction words must not.
TEST(GeneratedHistory, ArchivedBodiesCountAndTapbacksDoNot) {
  ScopedTimeZone tz("UTC");
  TempHome home;
  // The fixed seed makes the 6,000 generated messages the same on every run.
  auto made = fixture::run_process({CHATBLOOMED_DEMO_TOOL, home.path().string(), "--messages", "6000", "--seed", "5",
                                    "--year", "2025", "--real-shape"});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  // The sum over topWords only, used as a measure of how many words were read.
  auto words_in = [](const BloomedStats& stats) {
    std::int64_t total = 0;
    for (const auto& w : stats.topWords) total += w.count;
    return total;
  };
  auto with_bodies = analyze_messages(2025);
  ASSERT_TRUE(with_bodies.ok()) << with_bodies.error();
  for (const auto& w : with_bodies.value().topWords) {
    SCOPED_TRACE(w.word);
    for (const char* quoted : {"loved", "liked", "disliked", "laughed", "emphasized", "questioned"}) {
      EXPECT_NE(w.word, quoted);
    }
  }

  {
    fixture::SqliteFile store(home.messages_db());
    // Clearing every archived body leaves only text; the braces close the file before it is read
    // again.
    store.exec("UPDATE message SET attributedBody = NULL");
  }
  auto text_only = analyze_messages(2025);
  ASSERT_TRUE(text_only.ok());
  // Integer arithmetic: with 1,000 text-only words, the bodies must bring more than 1,500.
  EXPECT_GT(words_in(with_bodies.value()), words_in(text_only.value()) * 3 / 2);
  EXPECT_GT(with_bodies.value().totalEmojis, text_only.value().totalEmojis);
  // Bodies change words and emojis, never how many messages there are.
  EXPECT_EQ(with_bodies.value().totalMessages, text_only.value().totalMessages);
}

}  // namespace
}  // namespace chatbloomed::analysis
