#include "contacts/contacts.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/sqlite_db.h"
#include "base/unicode_text.h"
#include "contacts/store_reader.h"

namespace chatbloomed::contacts {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStoreFile = "AddressBook-v22.abcddb";

constexpr std::string_view kPhoneQuery =
    "SELECT ZABCDPHONENUMBER.ZFULLNUMBER, ZABCDRECORD.ZFIRSTNAME, ZABCDRECORD.ZLASTNAME FROM ZABCDPHONENUMBER "
    "JOIN ZABCDRECORD ON ZABCDPHONENUMBER.ZOWNER = ZABCDRECORD.Z_PK WHERE ZABCDPHONENUMBER.ZFULLNUMBER IS NOT NULL";
constexpr std::string_view kEmailQuery =
    "SELECT ZABCDEMAILADDRESS.ZADDRESS, ZABCDRECORD.ZFIRSTNAME, ZABCDRECORD.ZLASTNAME FROM ZABCDEMAILADDRESS "
    "JOIN ZABCDRECORD ON ZABCDEMAILADDRESS.ZOWNER = ZABCDRECORD.Z_PK WHERE ZABCDEMAILADDRESS.ZADDRESS IS NOT NULL";

// Given and family name from columns 1 and 2; only TEXT counts, and blanks
// are a name like any other.
std::optional<std::string> display_name(const base::Statement& row) {
  auto given = row.text(1);
  auto family = row.text(2);
  bool has_given = given && !given->empty();
  bool has_family = family && !family->empty();
  if (has_given && has_family) return std::string(*given) + " " + std::string(*family);
  if (has_given) return std::string(*given);
  if (has_family) return std::string(*family);
  return std::nullopt;
}

// No empty key: a phone field without digits ("n/a") normalises to it, and
// it would then name every handle whose own forms come out empty.
void insert(ContactNameMap& map, std::string key, const std::string& name) {
  if (key.empty()) return;
  map.insert_or_assign(std::move(key), name);
}

std::string lower_case(std::string_view text, base::LowerCaser& caser) {
  // The reusable caser wants valid UTF-8; anything else takes the slow path
  // that maps broken sequences to U+FFFD.
  return base::is_valid_utf8(text) ? std::string(caser.lower(text)) : base::to_lower_full(text);
}

// Runs `query` and hands each row whose column 0 is text and whose card has
// a name to `add`. A statement that cannot be prepared or a step error only
// ends this query.
template <class Add>
void for_each_named_row(const base::Database& db, std::string_view query, Add add) {
  auto stmt = db.prepare(query);
  if (!stmt) return;
  while (stmt.value().step() == base::Step::row) {
    auto key = stmt.value().text(0);
    if (!key) continue;
    auto name = display_name(stmt.value());
    if (!name) continue;
    add(*key, *name);
  }
}

// Starts a read transaction and takes its lock with a first read, so that
// both queries run under it. False when the store cannot be read at all: a
// store the Contacts app holds locked then costs one busy wait, not one per
// statement.
bool begin_read(const base::Database& db) {
  auto begin = db.prepare("BEGIN");
  if (!begin || begin.value().step() != base::Step::done) return false;
  auto first_read = db.prepare("SELECT 1 FROM sqlite_master LIMIT 1");
  return first_read && first_read.value().step() != base::Step::error;
}

}  // namespace

void read_named_rows(const base::Database& db, const StoreQueries& queries, ContactNameMap& map) {
  if (!begin_read(db)) return;
  base::LowerCaser caser;
  for_each_named_row(db, queries.phones, [&](std::string_view number, const std::string& name) {
    insert(map, normalize_phone(number), name);
    insert(map, std::string(number), name);
  });
  for_each_named_row(db, queries.emails, [&](std::string_view address, const std::string& name) {
    insert(map, lower_case(address, caser), name);
  });
  // Ends the read; closing would too, but without a word about it.
  if (auto commit = db.prepare("COMMIT")) (void)commit.value().step();
}

namespace {

void read_store(const fs::path& path, ContactNameMap& map) {
  auto db = base::Database::open_readonly(path.string());
  if (db) read_named_rows(db.value(), {kPhoneQuery, kEmailQuery}, map);
}

// The top-level store first, then one per account in name order, so the
// result does not hang on the file system's listing order.
std::vector<fs::path> store_paths(const fs::path& contacts_dir) {
  std::vector<fs::path> stores;
  std::error_code ec;
  if (fs::exists(contacts_dir / kStoreFile, ec)) stores.push_back(contacts_dir / kStoreFile);

  std::vector<fs::path> sources;
  for (fs::directory_iterator it(contacts_dir / "Sources", ec), end; !ec && it != end; it.increment(ec)) {
    sources.push_back(it->path());
  }
  std::sort(sources.begin(), sources.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  for (const fs::path& source : sources) {
    std::error_code exists_ec;
    if (fs::exists(source / kStoreFile, exists_ec)) stores.push_back(source / kStoreFile);
  }
  return stores;
}

}  // namespace

ContactNameMap load_contact_names() {
  auto mac = sources::this_mac();
  return mac ? load_contact_names(*mac) : ContactNameMap();
}

ContactNameMap load_contact_names(const sources::Source& source) {
  ContactNameMap map;
  if (source.contacts.empty()) return map;
  if (source.contacts_kind == sources::ContactsKind::iphone_store) return load_iphone_contact_names(source);
  for (const fs::path& store : store_paths(source.contacts)) read_store(store, map);
  return map;
}

std::string normalize_phone(std::string_view text) {
  std::string out;
  if (!text.empty() && text.front() == '+') out += '+';
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string lookup_contact_name(std::string_view handle, const ContactNameMap& map) {
  if (map.empty()) return std::string(handle);
  auto find = [&map](const std::string& key) -> const std::string* {
    if (key.empty()) return nullptr;
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  };
  std::string key(handle);
  if (const auto* name = find(key)) return *name;
  std::string normalised = normalize_phone(handle);
  if (const auto* name = find(normalised)) return *name;
  if (const auto* name = find(base::to_lower_full(handle))) return *name;
  // The one country code dropped: North American +1 with exactly ten digits.
  if (normalised.size() == 12 && normalised.compare(0, 2, "+1") == 0) {
    if (const auto* name = find(normalised.substr(2))) return *name;
  }
  return key;
}

}  // namespace chatbloomed::contacts
