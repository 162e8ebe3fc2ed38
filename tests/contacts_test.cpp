#include "contacts/contacts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "support/fixture_store.h"

namespace chatbloomed::contacts {
namespace {

namespace fs = std::filesystem;
using fixture::ContactsStore;
using fixture::TempHome;
using fixture::Value;

std::set<std::string> file_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().string());
  return names;
}

TEST(NormalizePhone, KeepsAsciiDigitsAndALeadingPlus) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"+1 (555) 010-0199", "+15550100199"},
      {"(555) 010-0199", "5550100199"},
      {"555.010.0199 ext. 12", "555010019912"},
      {" +1 555 010 0199", "15550100199"},
      {"+", "+"},
      {"n/a", ""},
      {"", ""},
      {"\u0665\u0665\u0665 12", "12"},    // Arabic-Indic digits are dropped
      {"\uFF0B\uFF11\uFF15 555", "555"},  // full-width plus and digits are not ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalize_phone(c.input), c.expected);
  }
}

TEST(LookupContactName, TriesEachKeyInOrder) {
  const ContactNameMap map = {
      {"(555) 010-0199", "Alex Kim"},
      {"5550100199", "Alex Kim"},
      {"+1 555 010 0177", "Robin"},
      {"+15550100177", "Robin"},
      {"sam@example.com", "Sam Lee"},
      {"5550100188", "Digits Card"},
      {"\u0069\u0307lker@example.com", "Ilker"},
  };
  struct Case {
    std::string handle;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"+15550100199", "Alex Kim"},        // +1 dropped, ten digits remain
      {"(555) 010-0199", "Alex Kim"},      // as stored
      {"555-010-0199", "Alex Kim"},        // normalised
      {"+445550100199", "+445550100199"},  // no country code but +1 is dropped
      {"+155501001990", "+155501001990"},  // +1 and eleven digits
      {"+15550100177", "Robin"},           // equals the stored number's normal form
      {"5550100177", "5550100177"},        // nothing adds a +1
      {"sam@example.com", "Sam Lee"},
      {"Sam@Example.COM", "Sam Lee"},
      {"\u0130LKER@example.com", "Ilker"},        // full lower-case mapping of İ
      {"5550100188@example.com", "Digits Card"},  // the digits win before the lower case
      {" +15550100199", " +15550100199"},         // not led by the plus: eleven digits, no step 5
      {"Unknown", "Unknown"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(lookup_contact_name(c.handle, map), c.expected);
  }
}

TEST(LookupContactName, EmptyMapOrEmptyKeyNeverNamesAnyone) {
  EXPECT_EQ(lookup_contact_name("+15550100199", {}), "+15550100199");
  EXPECT_EQ(lookup_contact_name("", {}), "");
  // Even if an empty key slipped in, handles whose forms come out empty must
  // not land on it.
  const ContactNameMap map = {{"", "Stranger"}, {"n/a", "Stranger"}};
  for (const char* handle : {"Unknown", "SAM@EXAMPLE.COM", "", "+"}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(lookup_contact_name(handle, map), handle);
  }
  EXPECT_EQ(lookup_contact_name("n/a", map), "Stranger");
}

TEST(LoadContactNames, ComposesDisplayNamesAndKeys) {
  TempHome home;
  ContactsStore store(home.contacts_store());
  struct Case {
    Value given;
    Value family;
    std::string number;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::string("Sam"), std::string("Lee"), "555-0001", "Sam Lee"},
      {nullptr, std::string("Lee"), "555-0002", "Lee"},
      {std::string("Alex"), nullptr, "(555) 010-0199", "Alex"},
      {std::string("Alex"), std::string(""), "555-0004", "Alex"},
      {std::string("  "), nullptr, "555-0005", "  "},
      {fixture::Blob{"Jo"}, std::string("Park"), "555-0006", "Park"},  // only TEXT is a name
      {nullptr, fixture::Blob{"Jo"}, "555-0007", std::nullopt},
      {nullptr, nullptr, "555-0008", std::nullopt},
      {std::string(""), std::string(""), "555-0009", std::nullopt},
  };
  for (const Case& c : cases) {
    auto card = store.add_card(c.given, c.family);
    store.add_phone(card, c.number);
    store.add_email(card, "Mail" + c.number + "@Example.com");
  }
  auto lee = store.add_card(std::string("Dana"), std::string("Lee"));
  store.add_phone(lee, fixture::Blob{"5550100"});  // not text: skipped
  store.add_email(lee, std::string("\u0130LKER@Example.com"));

  const ContactNameMap map = load_contact_names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string email = "mail" + c.number + "@example.com";
    if (c.expected) {
      EXPECT_EQ(map.at(c.number), *c.expected);
      EXPECT_EQ(map.at(normalize_phone(c.number)), *c.expected);
      EXPECT_EQ(map.at(email), *c.expected);
    } else {
      EXPECT_EQ(map.count(c.number), 0u);
      EXPECT_EQ(map.count(email), 0u);
    }
    EXPECT_EQ(map.count("Mail" + c.number + "@Example.com"), 0u);  // only the lower case is a key
  }
  EXPECT_EQ(map.at("\u0069\u0307lker@example.com"), "Dana Lee");
  EXPECT_EQ(map.count("5550100"), 0u);
  EXPECT_EQ(map.size(), 6u * 3u + 1u);
}

TEST(LoadContactNames, PhoneWithoutDigitsIsNoKeyForOthers) {
  TempHome home;
  ContactsStore store(home.contacts_store());
  auto stranger = store.add_card(std::string("Stranger"), nullptr);
  store.add_phone(stranger, std::string("n/a"));
  auto sam = store.add_card(std::string("Sam"), nullptr);
  store.add_email(sam, std::string("sam@example.com"));

  const ContactNameMap map = load_contact_names();
  EXPECT_EQ(map.count(""), 0u);
  EXPECT_EQ(map.at("n/a"), "Stranger");
  EXPECT_EQ(lookup_contact_name("SAM@EXAMPLE.COM", map), "Sam");
  EXPECT_EQ(lookup_contact_name("OTHER@EXAMPLE.COM", map), "OTHER@EXAMPLE.COM");
  EXPECT_EQ(lookup_contact_name("Unknown", map), "Unknown");
}

TEST(LoadContactNames, ReadsEveryStoreTopLevelFirstThenSourcesByName) {
  TempHome home;
  const fs::path dir = home.contacts_dir();
  {
    // Created out of name order so a listing-order reader would differ.
    ContactsStore b(sources::mac_contacts_store(dir, "B-account"));
    auto card = b.add_card(std::string("From B"), nullptr);
    b.add_phone(card, std::string("555-0100"));
    b.add_phone(b.add_card(std::string("Only B"), nullptr), std::string("555-0102"));

    ContactsStore top(sources::mac_contacts_store(dir));
    top.add_phone(top.add_card(std::string("From Top"), nullptr), std::string("555-0100"));
    top.add_email(top.add_card(std::string("Only Top"), nullptr), std::string("top@example.com"));

    ContactsStore a(sources::mac_contacts_store(dir, "A-account"));
    a.add_phone(a.add_card(std::string("From A"), nullptr), std::string("555-0100"));
    a.add_phone(a.add_card(std::string("Only A"), nullptr), std::string("555-0101"));

    // Tables without the e-mail table: its phone keys still count.
    ContactsStore partial(sources::mac_contacts_store(dir, "D-partial"));
    partial.add_phone(partial.add_card(std::string("Only D"), nullptr), std::string("555-0104"));
    partial.exec("DROP TABLE ZABCDEMAILADDRESS");
  }
  fs::create_directories(dir / "Sources/C-broken");
  std::ofstream(sources::mac_contacts_store(dir, "C-broken")) << "not a database at all";
  fs::create_directories(dir / "Sources/E-empty");
  std::ofstream(dir / "Sources/F-file") << "a plain file among the sources";
  const auto before = file_names(home.path());

  const ContactNameMap map = load_contact_names();
  EXPECT_EQ(map.at("5550100"), "From B");  // the last store in order wins
  EXPECT_EQ(map.at("555-0100"), "From B");
  EXPECT_EQ(map.at("top@example.com"), "Only Top");
  EXPECT_EQ(map.at("5550101"), "Only A");
  EXPECT_EQ(map.at("5550102"), "Only B");
  EXPECT_EQ(map.at("5550104"), "Only D");
  // Read-only: nothing is created next to the stores.
  EXPECT_EQ(file_names(home.path()), before);
}

// The default SQLite file system with one change: sleeping. SQLite's busy
// handler sleeps in steps that add up to exactly the busy timeout; here each
// step is only counted, so a wait costs no time and counts as 5,000,000 µs
// however fast the machine is.
class CountedBusyWaits {
 public:
  CountedBusyWaits() : m_default(sqlite3_vfs_find(nullptr)), m_vfs(*m_default) {
    m_vfs.zName = "chatbloomed-counted-sleep";
    m_vfs.xSleep = [](sqlite3_vfs*, int microseconds) {
      s_slept += microseconds;
      return microseconds;
    };
    s_slept = 0;
    sqlite3_vfs_register(&m_vfs, /*makeDflt=*/1);
  }
  ~CountedBusyWaits() {
    sqlite3_vfs_register(m_default, /*makeDflt=*/1);
    sqlite3_vfs_unregister(&m_vfs);
  }
  CountedBusyWaits(const CountedBusyWaits&) = delete;
  CountedBusyWaits& operator=(const CountedBusyWaits&) = delete;

  // Whole busy timeouts waited out so far.
  double waits() const { return static_cast<double>(s_slept) / 5'000'000.0; }

 private:
  static inline std::atomic<long long> s_slept{0};
  sqlite3_vfs* m_default;
  sqlite3_vfs m_vfs;
};

TEST(LoadContactNames, ALockedStoreCostsOneBusyWaitPerAnalysis) {
  TempHome home;
  fixture::MessagesStore messages(home);
  auto handle = messages.add_handle("+15550100001");
  messages.received(handle, fixture::apple_seconds_utc(2024, 3, 1, 12));
  auto chat = messages.add_chat(std::string("chat1"));
  messages.join_handle(chat, handle);
  messages.join_handle(chat, messages.add_handle("two@example.com"));
  messages.join_message(chat, messages.received(handle, fixture::apple_seconds_utc(2024, 3, 2, 12)));
  fixture::ScopedTimeZone utc("UTC");

  CountedBusyWaits counted;
  // Both stores held by a writer, as the Contacts app does while it saves.
  ContactsStore top(home.contacts_store());
  ContactsStore source(home.contacts_store("A"));
  for (ContactsStore* store : {&top, &source}) {
    store->add_phone(store->add_card(std::string("Ada"), nullptr), std::string("+15550100001"));
    store->exec("BEGIN EXCLUSIVE");
  }

  auto stats = analysis::analyze_messages(2024);
  ASSERT_TRUE(stats) << stats.error();
  // Both queries of a store share one read, and the people and the groups
  // share one load: one wait per store, where each statement of each load
  // used to wait on its own.
  EXPECT_EQ(counted.waits(), 2.0);
  // Nobody named, and the analysis still done.
  ASSERT_EQ(stats.value().topContacts.size(), 1u);
  EXPECT_EQ(stats.value().topContacts[0].displayName, "+15550100001");

  // Once the writer is done, the same stores are read with no wait at all.
  for (ContactsStore* store : {&top, &source}) store->exec("COMMIT");
  EXPECT_EQ(load_contact_names().at("+15550100001"), "Ada");
  EXPECT_EQ(counted.waits(), 2.0);
}

TEST(LoadContactNames, NoContactsDataGivesAnEmptyMap) {
  TempHome home;
  EXPECT_TRUE(load_contact_names().empty());
  fs::create_directories(home.contacts_dir() / "Sources/X");
  EXPECT_TRUE(load_contact_names().empty());
}

}  // namespace
}  // namespace chatbloomed::contacts
