// The Contacts directory over arbitrary stores and handles. An input either
// describes a Contacts store (cards, phone numbers and addresses of any
// storage class, any of the three tables missing, typed or untyped columns,
// at the top of the Contacts folder or in a source) or, when it begins with
// SQLite's file header, is the store file itself, damaged as the fuzzer
// likes. The map is loaded as the analysis loads it; then handles from the
// input are normalised and looked up. Checked: the map is exactly what the
// loading rules give when applied plainly to the store, no key is empty, a
// lookup answers the handle or a name of the map, and normalisation keeps
// exactly the digits and a leading plus.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/unicode_text.h"
#include "contacts/contacts.h"
#include "fuzz_support.h"

namespace chatbloomed::fuzz {
namespace {

namespace fs = std::filesystem;
using fixture::Value;

Value phone_like(ByteReader& in) {
  switch (in.below(4)) {
    case 0:
      return Value(std::string("+1 (555) 010-01") + std::to_string(10 + in.below(90)));
    case 1:
      return Value(std::string("555") + std::to_string(in.below(10)) + "10-0110");
    default:
      return in.value();
  }
}

std::string reference_normalize(std::string_view number) {
  std::string out = !number.empty() && number[0] == '+' ? "+" : "";
  for (char c : number) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

// The name map as the loading rules give it, read straight from the store:
// phone rows in query order (the digits form, then the number as stored),
// then addresses lower-cased; a name only from TEXT that is not empty; no
// empty key; the last insertion of a key wins.
contacts::ContactNameMap reference_map(sqlite3* db) {
  contacts::ContactNameMap map;
  auto read = [&](const char* sql, bool phone) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return;
    }
    auto text = [stmt](int column) -> std::optional<std::string> {
      if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) return std::nullopt;
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto key = text(0);
      std::string given = text(1).value_or(""), family = text(2).value_or("");
      std::string name = !given.empty() && !family.empty() ? given + " " + family : given.empty() ? family : given;
      if (!key || name.empty()) continue;
      std::vector<std::string> keys;
      if (phone)
        keys = {reference_normalize(*key), *key};
      else
        keys = {base::to_lower_full(*key)};
      for (const std::string& k : keys) {
        if (!k.empty()) map[k] = name;
      }
    }
    sqlite3_finalize(stmt);
  };
  read(
      "SELECT ZABCDPHONENUMBER.ZFULLNUMBER, ZABCDRECORD.ZFIRSTNAME, ZABCDRECORD.ZLASTNAME FROM ZABCDPHONENUMBER "
      "JOIN ZABCDRECORD ON ZABCDPHONENUMBER.ZOWNER = ZABCDRECORD.Z_PK WHERE ZABCDPHONENUMBER.ZFULLNUMBER IS NOT NULL",
      true);
  read(
      "SELECT ZABCDEMAILADDRESS.ZADDRESS, ZABCDRECORD.ZFIRSTNAME, ZABCDRECORD.ZLASTNAME FROM ZABCDEMAILADDRESS "
      "JOIN ZABCDRECORD ON ZABCDEMAILADDRESS.ZOWNER = ZABCDRECORD.Z_PK WHERE ZABCDEMAILADDRESS.ZADDRESS IS NOT NULL",
      false);
  return map;
}

// Builds the store the input describes; returns the map it should give.
contacts::ContactNameMap build_store(const fs::path& path, ByteReader& in, std::uint8_t flags) {
  fixture::SqliteFile db(path);
  db.exec("PRAGMA journal_mode=MEMORY");
  std::string type = (flags & 0x10) ? " VARCHAR" : "";
  bool records = !(flags & 0x02), phones = !(flags & 0x04), emails = !(flags & 0x08);
  if (records)
    db.exec("CREATE TABLE ZABCDRECORD (Z_PK INTEGER PRIMARY KEY, ZFIRSTNAME" + type + ", ZLASTNAME" + type + ")");
  if (phones) db.exec("CREATE TABLE ZABCDPHONENUMBER (Z_PK INTEGER PRIMARY KEY, ZOWNER, ZFULLNUMBER" + type + ")");
  if (emails) db.exec("CREATE TABLE ZABCDEMAILADDRESS (Z_PK INTEGER PRIMARY KEY, ZOWNER, ZADDRESS" + type + ")");
  db.exec("BEGIN");
  for (std::size_t n = in.below(8); n > 0; --n) {
    Value given = in.byte() < 0x40 ? Value(std::string("Alex")) : in.value();
    Value family = in.value();
    if (records) db.run("INSERT INTO ZABCDRECORD (ZFIRSTNAME, ZLASTNAME) VALUES (?1, ?2)", {given, family});
  }
  for (std::size_t n = in.below(12); n > 0; --n) {
    Value owner = in.byte() < 0xE0 ? Value(static_cast<std::int64_t>(in.below(10))) : in.value();
    Value number = phone_like(in);
    if (phones) db.run("INSERT INTO ZABCDPHONENUMBER (ZOWNER, ZFULLNUMBER) VALUES (?1, ?2)", {owner, number});
  }
  for (std::size_t n = in.below(8); n > 0; --n) {
    Value owner = in.byte() < 0xE0 ? Value(static_cast<std::int64_t>(in.below(10))) : in.value();
    Value address = in.byte() < 0x40 ? Value(std::string("Sam@Example.ORG")) : in.value();
    if (emails) db.run("INSERT INTO ZABCDEMAILADDRESS (ZOWNER, ZADDRESS) VALUES (?1, ?2)", {owner, address});
  }
  db.exec("COMMIT");
  return reference_map(db.handle());
}

void check_normalize(const std::string& handle) {
  FUZZ_CHECK(contacts::normalize_phone(handle) == reference_normalize(handle), handle);
}

}  // namespace
}  // namespace chatbloomed::fuzz

using namespace chatbloomed;
using namespace chatbloomed::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  fs::remove_all(fuzz_contacts_dir(), ec);
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  ByteReader in(data, size);
  contacts::ContactNameMap expected;
  bool damaged = is_sqlite_file(raw);
  std::vector<std::string> handles;
  if (damaged) {
    write_file(sources::mac_contacts_store(fuzz_contacts_dir()), data, size);
    handles = {"+15550100110", "5550100110", "sam@example.org", "", "+1"};
  } else {
    std::uint8_t flags = in.byte();
    const std::string account = flags & 0x01 ? std::to_string(in.below(4)) : std::string();
    expected = build_store(sources::mac_contacts_store(fuzz_contacts_dir(), account), in, flags);
    for (std::size_t n = in.below(8); n > 0; --n) handles.push_back(in.bytes(24));
    handles.push_back(in.rest());
  }

  const contacts::ContactNameMap map = contacts::load_contact_names();
  if (!damaged) FUZZ_CHECK(map == expected, "the map differs from the loading rules");
  std::set<std::string> values;
  for (const auto& [key, name] : map) {
    FUZZ_CHECK(!key.empty(), name);
    FUZZ_CHECK(!name.empty(), key);
    values.insert(name);
    FUZZ_CHECK(contacts::lookup_contact_name(key, map) == name, key);
  }
  for (const std::string& handle : handles) {
    check_normalize(handle);
    FUZZ_CHECK(contacts::lookup_contact_name(handle, {}) == handle, handle);
    std::string found = contacts::lookup_contact_name(handle, map);
    FUZZ_CHECK(found == handle || values.count(found) == 1, handle + " -> " + found);
  }
  return 0;
}
