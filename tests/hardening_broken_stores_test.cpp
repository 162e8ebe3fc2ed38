// Damaged and incomplete stores: each gives its defined answer, never a
// crash. For the Messages store that is the access check's reason and the
// analysis's error text (or a record when only group tables are missing);
// a Contacts store in any state only costs names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "analysis/analyze.h"
#include "app/access_check.h"
#include "support/fixture_store.h"

namespace chatbloomed::analysis {
namespace {

namespace fs = std::filesystem;
using fixture::apple_seconds_utc;
using fixture::ContactsStore;
using fixture::MessagesStore;
using fixture::ScopedTimeZone;
using fixture::TempHome;
using fixture::to_nanos;
using nlohmann::json;

// A store of several pages: small pages, and enough rows that the tables
// live past the first one.
void write_full_store(const fs::path& path) {
  // Sets a 1024-byte page size before anything is written; VACUUM makes that size take effect, and
  // BEGIN batches the 200 inserts into one transaction until the COMMIT below.
  MessagesStore store(path);
  store.exec("PRAGMA page_size=1024; VACUUM; BEGIN");
  std::int64_t alex = store.add_handle("+15550100110");
  std::int64_t sam = store.add_handle("sam@example.org");
  std::int64_t group = store.add_chat(std::string("chat7"));
  store.join_handle(group, alex);
  store.join_handle(group, sam);
  // One message a day for 200 days at 01:00 UTC, so every message falls in 2025 (the last day,
  // 199, is 19 July). Odd days are from alex and even days from sam.
  for (int day = 0; day < 200; ++day) {
    std::int64_t date = to_nanos(apple_seconds_utc(2025, 1, 1) + day * 86'400 + 3600);
    store.join_message(group, store.sent(day % 2 ? alex : sam, date, "see you at the beach"));
  }
  store.exec("COMMIT");
}

// Reads the whole file as raw bytes, stopping at end of file with no text conversion.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  // Creates the parent folders first, so a path inside a fresh home can be written; trunc replaces
  // any earlier content.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A fixed seed gives the same bytes on every run. Each 32-bit draw is cut down to its low byte.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Turns the analysis into one comparable string: its error text on failure, otherwise the message
// and group counts, with ", awards" added when at least one of the five group awards is set.
std::string analysis_answer() {
  auto result = analyze_messages(2025);
  if (!result.ok()) return result.error();
  const BloomedStats& s = result.value();
  const groups::GroupChatInsights& g = s.groupChatInsights;
  bool any_award = g.mostActive || g.yourTopGroup || g.theCarrier || g.theLurker || g.graveyard;
  return std::to_string(s.totalMessages) + " messages, " + std::to_string(g.totalGroups) + " groups" +
         (any_award ? ", awards" : "");
}

TEST(BrokenMessagesStore, EachGivesItsAnswer) {
  ScopedTimeZone tz("UTC");
  std::string whole;
  {
    TempHome scratch;
    write_full_store(scratch.messages_db());
    whole = read_file(scratch.messages_db());
  }
  // The store must span more than eight 1024-byte pages, so the cuts at 1024 bytes and at half
  // size, and the 100-byte header with random bytes after it, each damage a store that has more
  // content.
  ASSERT_GT(whole.size(), 8u * 1024);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* check;
    const char* analysis;
  };
  // Captures the content by value, so each case owns its bytes after `whole` and the temporaries
  // are gone.
  auto bytes = [](std::string content) { return [content](const fs::path& p) { write_file(p, content); }; };
  auto without = [](const char* table) {
    return [table](const fs::path& p) {
      // Builds the full store and then drops a single table, so every other table keeps all its
      // rows.
      write_full_store(p);
      fixture::SqliteFile(p).exec(std::string("DROP TABLE ") + table);
    };
  };
  const Case cases[] = {
      {"whole", bytes(whole), "ok", "200 messages, 1 groups, awards"},
      {"cut to nothing", bytes(""), "query_error: no such table: message", "no such table: handle"},
      {"cut inside the header", bytes(whole.substr(0, 50)), "damaged: database disk image is malformed",
       "database disk image is malformed"},
      {"cut after the first page", bytes(whole.substr(0, 1024)), "damaged: database disk image is malformed",
       "database disk image is malformed"},
      {"cut in half", bytes(whole.substr(0, whole.size() / 2)), "damaged: database disk image is malformed",
       "database disk image is malformed"},
      {"random bytes", bytes(random_bytes(8192, 7)), "damaged: file is not a database", "file is not a database"},
      {"the header, then random bytes", bytes(whole.substr(0, 100) + random_bytes(8092, 8)),
       "damaged: database disk image is malformed", "database disk image is malformed"},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "error: disk I/O error",
       "Failed to open database: disk I/O error"},
      {"no handle table", without("handle"), "ok", "no such table: handle"},
      {"no message table", without("message"), "query_error: no such table: message", "no such table: message"},
      // The group section never fails: both group queries read all three
      // tables, so without any one of them it is empty.
      {"no chat table", without("chat"), "ok", "200 messages, 0 groups"},
      {"no chat_message_join table", without("chat_message_join"), "ok", "200 messages, 0 groups"},
      {"no chat_handle_join table", without("chat_handle_join"), "ok", "200 messages, 0 groups"},
  };
  // Each case gets a new home, so no file from an earlier case is left. Access is expected to be
  // granted exactly when the reason is "ok", and the analysis runs after the check on the same
  // file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    c.make(home.messages_db());
    const app::PermissionStatus check = app::check_permissions();
    EXPECT_EQ(check.reason, c.check);
    EXPECT_EQ(check.has_access, check.reason == "ok");
    EXPECT_EQ(analysis_answer(), c.analysis);
  }
}

// What Contacts gives for the two people of the store: their display names
// in topContacts and the name of their unnamed group.
struct Names {
  std::string alex, sam, group;
  bool operator==(const Names&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Names& n) {
  return out << "{" << n.alex << ", " << n.sam << ", " << n.group << "}";
}

Names names_seen() {
  auto result = analyze_messages(2025);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  if (!result.ok()) return {};
  Names names;
  // Only two identifiers occur, so any entry that is not alex's number fills the sam slot.
  for (const auto& c : result.value().topContacts) {
    (c.identifier == "+15550100110" ? names.alex : names.sam) = c.displayName;
  }
  const auto& top = result.value().groupChatInsights.mostActive;
  // "(no group)" stands in when no group is most active.
  names.group = top ? top->name : "(no group)";
  return names;
}

TEST(BrokenContactsStore, OnlyNamesAreLost) {
  ScopedTimeZone tz("UTC");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    Names expected;
  };
  // A null table name keeps every table. Sam's card has a given name only, and the phone and email
  // are stored in forms that differ from the handles in the Messages store.
  auto store_without = [](const char* table) {
    return [table](const fs::path& p) {
      ContactsStore contacts(p);
      contacts.add_phone(contacts.add_card(std::string("Alex"), std::string("Kim")), std::string("+1 555 010 0110"));
      contacts.add_email(contacts.add_card(std::string("Sam"), nullptr), std::string("Sam@Example.org"));
      if (table) contacts.exec(std::string("DROP TABLE ") + table);
    };
  };
  // Expected when both cards match: full names in topContacts. The group name uses only the given
  // names, joined by " & ".
  const Names both{"Alex Kim", "Sam", "Alex & Sam"};
  // Expected when no card is readable: each handle's identifier is used as it is, in both places.
  const Names none{"+15550100110", "sam@example.org", "+15550100110 & sam@example.org"};
  const Case cases[] = {
      {"whole", store_without(nullptr), both},
      {"no ZABCDRECORD", store_without("ZABCDRECORD"), none},
      {"no ZABCDPHONENUMBER", store_without("ZABCDPHONENUMBER"), {"+15550100110", "Sam", "+15550100110 & Sam"}},
      {"no ZABCDEMAILADDRESS",
       store_without("ZABCDEMAILADDRESS"),
       {"Alex Kim", "sam@example.org", "Alex & sam@example.org"}},
      {"empty file", [](const fs::path& p) { write_file(p, ""); }, none},
      {"random bytes", [](const fs::path& p) { write_file(p, random_bytes(4096, 3)); }, none},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // The Messages store is the same in every case. Only the Contacts store, written after it,
    // varies.
    write_full_store(home.messages_db());
    c.make(home.contacts_store());
    EXPECT_EQ(names_seen(), c.expected);
  }
}

}  // namespace
}  // namespace chatbloomed::analysis
