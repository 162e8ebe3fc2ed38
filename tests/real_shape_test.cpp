// A small history shaped as a current Mac keeps it, with every answer
// counted by hand: reactions and events beside the messages, one friend on
// several handles and a Contacts card, two people of one name, a one-time
// code sender, a business chat, a junk-filtered sender, and conversations
// marked group or one-to-one by their style while every one has a group id.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "analysis/analyze.h"
#include "analysis/people.h"
#include "analysis/years.h"
#include "support/fixture_store.h"
#include "support/property_list_writer.h"
#include "support/typedstream_writer.h"

namespace chatbloomed::analysis {
namespace {

using fixture::apple_seconds_utc;
using fixture::Blob;
using fixture::ContactsStore;
using fixture::CurrentChat;
using fixture::CurrentMessageRow;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;
using fixture::Value;
using nlohmann::json;
using support::typedstream;

constexpr std::int64_t kLoved = 2000, kLiked = 2001, kLaughed = 2003, kLoveRemoved = 3000;
constexpr std::int64_t kMemberAdded = 1, kRenamed = 2;

// 2025-03-01 + `day` days, at `hour`:`minute` UTC.
std::int64_t at(int day, int hour, int minute = 0) {
  return to_nanos(apple_seconds_utc(2025, 3, 1 + day, hour, minute));
}

struct CurrentMac {
  std::int64_t ada_imessage, ada_sms, ada_mail, sam, other_sam, code, business, junk, kim;
  std::int64_t trio, book_club, old_friend, old_gang, almost;
};

// Every row of 2025 that is a message, with its hour:
//   Ada (one card: +15550100001 over iMessage and SMS, ada@example.com)
//     d0 10:00 sent (iMessage)   d0 10:10 sent (SMS): a double text
//     d0 11:00 received (mail)   d1 09:05 received (iMessage, in Trio)
//     d3 10:00 received (iMessage): left on read since d1 09:05
//     d5 10:00 received (SMS): left on read since d3
//     d5 12:00 sent (iMessage), edited: its final text counts once
//   Sam Lee (+15550100002)    d1 09:00 received (Trio), d2 10:00 sent,
//                             d4 10:00 sent: Sam left the user on read
//   Sam Lee, another card (+15550100003)  d2 11:00 received, d2 11:01 sent
//   Kim (+15550100010, an unknown sender)  d6 13:00 sent voice message,
//                                          d8 12:00 received
//   the user in Trio d1 09:06 sent; in Book club d3 09:30 sent (no handle)
//   72975 (one-time codes)   d6, d8, d10, d12 at 08:00 received
//   urn:biz:… (a business)   d7 09:00 received
//   +15550100009 (junk only) d7 10:00 and d9 10:00 received
// 23 messages: 9 sent, 14 received. Hours 8: 4, 9: 5, 10: 8, 11: 3, 12: 2,
// 13: 1. Reactions, stickers, events and messages taken back all fall at
// 23:00, so an hour 23 would show any of them counted.
CurrentMac write_current_mac(const TempHome& home) {
  CurrentMac mac{};
  {
    ContactsStore contacts(home.contacts_store());
    auto ada = contacts.add_card(std::string("Ada"), std::string("Lovelace"));
    contacts.add_phone(ada, std::string("+1 (555) 010-0001"));
    contacts.add_email(ada, std::string("Ada@Example.com"));
    auto sam = contacts.add_card(std::string("Sam"), std::string("Lee"));
    contacts.add_phone(sam, std::string("(555) 010-0002"));
    auto other_sam = contacts.add_card(std::string("Sam"), std::string("Lee"));
    contacts.add_phone(other_sam, std::string("555-010-0003"));
  }
  MessagesStore store(home);
  store.exec("BEGIN");
  store.exec("CREATE INDEX message_idx_date ON message(date)");
  store.add_current_columns();
  mac.ada_imessage = store.add_handle("+15550100001");
  mac.ada_sms = store.add_handle("+15550100001");
  mac.ada_mail = store.add_handle("ada@example.com");
  mac.sam = store.add_handle("+15550100002");
  mac.other_sam = store.add_handle("+15550100003");
  mac.code = store.add_handle("72975");
  mac.business = store.add_handle("urn:biz:4f1c2a9e-1d2b-4c3d-9e8f-0a1b2c3d4e5f");
  mac.junk = store.add_handle("+15550100009");
  mac.kim = store.add_handle("+15550100010");

  // Every conversation is synced with iCloud, so every one has a group id.
  auto chat = [&](std::string identifier, std::int64_t style, Value name, std::int64_t filtered,
                  std::initializer_list<std::int64_t> members) {
    auto id = store.add_current_chat(CurrentChat{identifier, style, name, "GID-" + identifier, filtered});
    for (auto member : members) store.join_handle(id, member);
    return id;
  };
  mac.old_friend = chat("+15550100001", 45, nullptr, 0, {mac.ada_imessage});
  auto ada_sms_chat = chat("+15550100001", 45, nullptr, 0, {mac.ada_sms});
  auto ada_mail_chat = chat("ada@example.com", 45, nullptr, 0, {mac.ada_mail});
  mac.trio =
      chat("0f3a9c2b7d4e4b8aa1c2d3e4f5a6b7c8", 43, std::string("Trio"), 0, {mac.ada_imessage, mac.sam, mac.other_sam});
  // A group whose other members left: still a group.
  mac.book_club = chat("9e8d7c6b5a4f4e3d8c2b1a0f9e8d7c6b", 43, std::string("Book club"), 0, {mac.sam});
  auto sam_chat = chat("+15550100002", 45, nullptr, 0, {mac.sam});
  auto other_sam_chat = chat("+15550100003", 45, nullptr, 0, {mac.other_sam});
  auto code_chat = chat("72975", 45, nullptr, 3, {mac.code});
  auto business_chat = chat("urn:biz:4f1c2a9e-1d2b-4c3d-9e8f-0a1b2c3d4e5f", 45, nullptr, 0, {mac.business});
  auto junk_chat = chat("+15550100009", 45, nullptr, 2, {mac.junk});
  auto kim_chat = chat("+15550100010", 45, nullptr, 1, {mac.kim});
  mac.old_gang = chat("chat123456", 43, std::string("Old gang"), 0, {mac.sam, mac.other_sam});
  mac.almost = chat("chat654321", 43, std::string("Almost"), 0, {mac.sam, mac.other_sam});

  auto add = [&](std::int64_t in_chat, std::int64_t handle, bool from_me, std::int64_t date, Value text,
                 std::int64_t reaction = 0, std::int64_t item_type = 0, Value body = nullptr,
                 Value summary_info = nullptr, std::int64_t date_edited = 0) {
    auto id = store.add_current_message(CurrentMessageRow{
        {text, handle, std::int64_t{from_me}, date}, reaction, item_type, body, summary_info, date_edited});
    store.join_message(in_chat, id);
    return id;
  };
  auto sent = [&](std::int64_t c, std::int64_t h, std::int64_t date, std::string text) {
    return add(c, h, true, date, text);
  };
  auto received = [&](std::int64_t c, std::int64_t h, std::int64_t date, std::string text) {
    return add(c, h, false, date, text);
  };

  sent(mac.old_friend, mac.ada_imessage, at(0, 10), "hello ada \U0001F44B");
  sent(ada_sms_chat, mac.ada_sms, at(0, 10, 10), "are you there");
  received(ada_mail_chat, mac.ada_mail, at(0, 11), "yes sorry");
  add(mac.old_friend, mac.ada_imessage, false, at(0, 23), std::string("Loved \u201Chello ada\u201D"), kLoved);
  add(mac.old_friend, mac.ada_imessage, true, at(0, 23, 1), std::string("Removed a heart from \u201Cyes sorry\u201D"),
      kLoveRemoved);
  received(mac.trio, mac.sam, at(1, 9), "trio hi");
  received(mac.trio, mac.ada_imessage, at(1, 9, 5), "hey all");
  sent(mac.trio, 0, at(1, 9, 6), "hi both");
  add(mac.trio, 0, true, at(1, 23), nullptr, 0, kRenamed);
  add(mac.trio, mac.other_sam, false, at(1, 23, 1), nullptr, 0, kMemberAdded);
  add(mac.trio, mac.other_sam, false, at(1, 23, 2), std::string("Liked \u201Chi both\u201D"), kLiked);
  add(mac.trio, 0, true, at(1, 23, 3), std::string("Laughed at \u201Ctrio hi\u201D"), kLaughed);
  add(mac.trio, mac.sam, false, at(1, 23, 4), nullptr, 1000, 0, Blob{typedstream("\uFFFC")});
  sent(sam_chat, mac.sam, at(2, 10), "hey sam");
  received(other_sam_chat, mac.other_sam, at(2, 11), "it is the other sam");
  sent(other_sam_chat, mac.other_sam, at(2, 11, 1), "oh hi");
  received(mac.old_friend, mac.ada_imessage, at(3, 10), "lunch");
  sent(mac.book_club, 0, at(3, 9, 30), "chapter two");
  sent(sam_chat, mac.sam, at(4, 10), "sam??");
  received(ada_sms_chat, mac.ada_sms, at(5, 10), "hello?");
  // Edited: the row keeps only its final text; the history is in the summary.
  auto summary = [](json value) { return Blob{fixture::property_list_bytes(value, fixture::PlistFormat::binary)}; };
  add(mac.old_friend, mac.ada_imessage, true, at(5, 12), std::string("see you soon"), 0, 0, nullptr,
      summary({{"ec", {{"0", json::array({{{"d", 1.0}}})}}}, {"ep", json::array({0})}}), at(5, 12, 2));
  // Taken back: no text, edited, the unsent parts listed under "rp". Had
  // they counted, Sam would have left the user on read twice, and Trio
  // would hold four messages.
  add(sam_chat, mac.sam, true, at(6, 23), nullptr, 0, 0, nullptr, summary({{"rp", json::array({0})}}), at(6, 23, 1));
  add(mac.trio, mac.ada_imessage, false, at(1, 23, 30), std::string(), 0, 0, nullptr,
      summary({{"rp", json::array({0})}}), at(1, 23, 31));
  // A voice message: its transcription is an attribute, not typed words.
  add(kim_chat, mac.kim, true, at(6, 13), nullptr, 0, 0,
      Blob{typedstream("\uFFFC", {.declared_length = std::nullopt, .transcription = "transcribed speech here"})});
  received(kim_chat, mac.kim, at(8, 12), "hi it is kim");
  for (int day : {6, 8, 10, 12}) received(code_chat, mac.code, at(day, 8), "Your code is 123456");
  received(business_chat, mac.business, at(7, 9), "Your order shipped");
  received(junk_chat, mac.junk, at(7, 10), "WIN A PRIZE");
  received(junk_chat, mac.junk, at(9, 10), "last chance");

  // 2023: an old one-to-one conversation of 200 messages, a group gone
  // quiet with 160, and one with 150 messages and 30 reactions.
  for (int i = 0; i < 200; ++i) {
    add(mac.old_friend, mac.ada_imessage, i % 2 == 0, to_nanos(apple_seconds_utc(2023, 5, 1)) + i * 60'000'000'000,
        std::string("old"));
  }
  for (int i = 0; i < 160; ++i) {
    add(mac.old_gang, i % 2 == 0 ? 0 : mac.sam, i % 2 == 0,
        to_nanos(apple_seconds_utc(2023, 6, 1)) + i * 60'000'000'000, std::string("gang"));
  }
  for (int i = 0; i < 180; ++i) {
    add(mac.almost, mac.other_sam, false, to_nanos(apple_seconds_utc(2023, 7, 1)) + i * 60'000'000'000,
        std::string("almost"), i < 30 ? kLiked : 0);
  }
  store.exec("COMMIT");
  return mac;
}

class CurrentMacTest : public ::testing::Test {
 protected:
  void SetUp() override { m_mac = write_current_mac(m_home); }
  json analyze(const ReadOptions& options = {}) {
    auto result = analyze_messages(2025, options);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? json::parse(to_json(result.value())) : json();
  }
  ScopedTimeZone m_tz{"UTC"};
  TempHome m_home;
  CurrentMac m_mac{};
};

TEST_F(CurrentMacTest, OnlyMessagesCount) {
  json r = analyze();
  EXPECT_EQ(r["totalMessagesSent"], 9);
  EXPECT_EQ(r["totalMessagesReceived"], 14);
  EXPECT_EQ(r["totalMessages"], 23);
  EXPECT_EQ(r["messagesByHour"], json::parse(R"({"8":4,"9":5,"10":8,"11":3,"12":2,"13":1})"));
  EXPECT_EQ(r["peakHour"], 10);
  EXPECT_DOUBLE_EQ(r["messagesPerDay"].get<double>(), 9 / 365.0);
  // The sent texts' words: no quoted reaction, no transcription, the edited
  // message once with its final text.
  std::map<std::string, int> words;
  for (const auto& w : r["topWords"]) words[w["word"]] = w["count"];
  EXPECT_EQ(words, (std::map<std::string, int>{{"hello", 1},
                                               {"ada", 1},
                                               {"there", 1},
                                               {"hi", 2},
                                               {"both", 1},
                                               {"hey", 1},
                                               {"sam", 2},
                                               {"oh", 1},
                                               {"chapter", 1},
                                               {"two", 1},
                                               {"see", 1},
                                               {"soon", 1}}));
  EXPECT_EQ(r["totalEmojis"], 1);

  auto years = list_years();
  ASSERT_TRUE(years.ok()) << years.error();
  EXPECT_EQ(to_json(years.value()), R"([{"year":2025,"messages":23},{"year":2023,"messages":510}])");
}

TEST_F(CurrentMacTest, OnePersonOneEntryAndServicesAreNobody) {
  json r = analyze();
  // Ada on three handles is one person; the two Sam Lees stay two; Kim, an
  // unknown sender but no junk, is a person; the code, the business and the
  // junk sender are nobody.
  EXPECT_EQ(r["uniqueContacts"], 4);
  ASSERT_EQ(r["topContacts"].size(), 4u);
  EXPECT_EQ(r["topContacts"][0], json::parse(R"({"identifier":"+15550100001","displayName":"Ada Lovelace",
      "messagesSent":3,"messagesReceived":4,"totalMessages":7,"leftYouOnRead":0,"youLeftOnRead":2})"));
  EXPECT_EQ(r["topContacts"][1], json::parse(R"({"identifier":"+15550100002","displayName":"Sam Lee",
      "messagesSent":2,"messagesReceived":1,"totalMessages":3,"leftYouOnRead":1,"youLeftOnRead":0})"));
  std::map<std::string, json> rest;
  for (std::size_t i = 2; i < 4; ++i) rest[r["topContacts"][i]["identifier"]] = r["topContacts"][i];
  EXPECT_EQ(rest["+15550100003"]["displayName"], "Sam Lee");
  EXPECT_EQ(rest["+15550100003"]["totalMessages"], 2);
  EXPECT_EQ(rest["+15550100010"]["displayName"], "+15550100010");
  EXPECT_EQ(rest["+15550100010"]["totalMessages"], 2);
  EXPECT_DOUBLE_EQ(r["topContactPercentage"].get<double>(), 7.0 / 23.0 * 100.0);

  // Across Ada's handles in time order: the SMS ten minutes after the
  // iMessage is a double text, and her two silences are the user's.
  EXPECT_EQ(r["doubleTextsSent"], 1);
  EXPECT_EQ(r["timesYouLeftOnRead"], 2);
  EXPECT_EQ(r["timesLeftOnRead"], 1);
  EXPECT_EQ(r["youGhostedMost"], json::parse(R"({"displayName":"Ada Lovelace","count":2})"));
  EXPECT_EQ(r["leftOnReadKing"], json::parse(R"({"displayName":"Sam Lee","count":1})"));
}

TEST_F(CurrentMacTest, GroupsAreWhatMessagesMarks) {
  json groups = analyze()["groupChatInsights"];
  EXPECT_EQ(groups["totalGroups"], 2);
  EXPECT_EQ(groups["totalGroupMessages"], 4);
  EXPECT_EQ(groups["mostActive"]["name"], "Trio");
  EXPECT_EQ(groups["mostActive"]["chatId"], "0f3a9c2b7d4e4b8aa1c2d3e4f5a6b7c8");
  EXPECT_EQ(groups["mostActive"]["totalMessages"], 3);
  EXPECT_EQ(groups["mostActive"]["yourMessages"], 1);
  EXPECT_EQ(groups["mostActive"]["participantCount"], 3);
  // Only a group is buried, and reactions do not make a group big enough.
  ASSERT_TRUE(groups["graveyard"].is_object());
  EXPECT_EQ(groups["graveyard"]["name"], "Old gang");
  EXPECT_EQ(groups["graveyard"]["chatId"], std::to_string(m_mac.old_gang));
  EXPECT_EQ(groups["graveyard"]["totalMessages"], 160);
  EXPECT_EQ(groups["graveyard"]["yourMessages"], 80);
  EXPECT_EQ(groups["graveyard"]["lastActiveMonth"], "June 2023");
}

TEST_F(CurrentMacTest, EveryReadFormGivesTheSameRecord) {
  const std::string narrow = analyze().dump();
  EXPECT_EQ(analyze(kFullReads).dump(), narrow);
  EXPECT_EQ(analyze(ReadOptions{.narrow_messages = true, .narrow_groups = groups::Narrowing::off}).dump(), narrow);
  EXPECT_EQ(analyze(ReadOptions{.narrow_messages = false, .narrow_groups = groups::Narrowing::on}).dump(), narrow);
  auto row_by_row = list_years(YearListOptions{false});
  ASSERT_TRUE(row_by_row.ok());
  EXPECT_EQ(to_json(row_by_row.value()), to_json(list_years().value()));
}

TEST(ServiceAddresses, ShortCodesAndBusinessChats) {
  struct Case {
    const char* address;
    bool service;
  } cases[] = {
      {"72975", true},       {"123", true},           {"123456", true},
      {"12", false},         {"1234567", false},      {"+72975", false},
      {"urn:biz:abc", true}, {"+15550100001", false}, {"ada@example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_service_address(c.address), c.service) << c.address;
}

}  // namespace
}  // namespace chatbloomed::analysis
