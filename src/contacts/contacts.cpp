#include "contacts/contacts.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/sqlite_db.h"
#include "base/unicode_text.h"
#include "contacts/store_reader.h"
#include "sources/source.h"

namespace chatbloomed::contacts {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPhoneQuery =
    "SELECT ZABCDPHONENUMBER.ZFULLNUMBER, ZABCDRECORD.ZFIRSTNAME, ZABCDRECORD.ZLASTNAME, ZABCDRECORD.Z_PK FROM "
    "ZABCDPHONENUMBER JOIN ZABCDRECORD ON ZABCDPHONENUMBER.ZOWNER = ZABCDRECORD.Z_PK WHERE "
    "ZABCDPHONENUMBER.ZFULLNUMBER IS NOT NULL";
constexpr std::string_view kEmailQuery =
    "SELECT ZABCDEMAILADDRESS.ZADDRESS, ZABCDRECORD.ZFIRSTNAME, ZABCDRECORD.ZLASTNAME, ZABCDRECORD.Z_PK FROM "
    "ZABCDEMAILADDRESS JOIN ZABCDRECORD ON ZABCDEMAILADDRESS.ZOWNER = ZABCDRECORD.Z_PK WHERE "
    "ZABCDEMAILADDRESS.ZADDRESS IS NOT NULL";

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

std::string lower_case(std::string_view text, base::LowerCaser& caser) {
  // The reusable caser wants valid UTF-8; anything else takes the slow path
  // that maps broken sequences to U+FFFD.
  return base::is_valid_utf8(text) ? std::string(caser.lower(text)) : base::to_lower_full(text);
}

// Runs `query` and hands each row whose column 0 is text and whose card has
// a name to `add`, with the card's key in this store (column 3). A statement
// that cannot be prepared or a step error only ends this query.
template <class Add>
void for_each_named_row(const base::Database& db, std::string_view query, Add add) {
  auto stmt = db.prepare(query);
  if (!stmt) return;
  while (stmt.value().step() == base::Step::row) {
    auto key = stmt.value().text(0);
    if (!key) continue;
    auto name = display_name(stmt.value());
    if (!name) continue;
    add(*key, *name, stmt.value().integer(3));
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

void read_named_rows(const base::Database& db, const StoreQueries& queries, ContactDirectory& directory) {
  if (!begin_read(db)) return;
  std::unordered_map<std::int64_t, ContactCard> cards;
  auto card = [&](std::optional<std::int64_t> key) {
    if (!key) return directory.new_card();
    auto [it, added] = cards.try_emplace(*key, 0);
    if (added) it->second = directory.new_card();
    return it->second;
  };
  for_each_named_row(db, queries.phones, [&](std::string_view number, const std::string& name, auto key) {
    directory.add_phone(card(key), number, name);
  });
  for_each_named_row(db, queries.emails, [&](std::string_view address, const std::string& name, auto key) {
    directory.add_email(card(key), address, name);
  });
  // Ends the read; closing would too, but without a word about it.
  if (auto commit = db.prepare("COMMIT")) (void)commit.value().step();
}

namespace {

void read_store(const fs::path& path, ContactDirectory& directory) {
  auto db = base::Database::open_readonly(path.string());
  if (db) read_named_rows(db.value(), {kPhoneQuery, kEmailQuery}, directory);
}

// The top-level store first, then one per account in name order, so the
// result does not hang on the file system's listing order.
std::vector<fs::path> store_paths(const fs::path& contacts_dir) {
  std::vector<fs::path> stores;
  std::error_code ec;
  const fs::path top = sources::mac_contacts_store(contacts_dir.string());
  if (fs::exists(top, ec)) stores.push_back(top);

  std::vector<fs::path> sources;
  for (fs::directory_iterator it(contacts_dir / "Sources", ec), end; !ec && it != end; it.increment(ec)) {
    sources.push_back(it->path());
  }
  std::sort(sources.begin(), sources.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  for (const fs::path& source : sources) {
    std::error_code exists_ec;
    const fs::path store = sources::mac_contacts_store(contacts_dir.string(), source.filename().string());
    if (fs::exists(store, exists_ec)) stores.push_back(store);
  }
  return stores;
}

}  // namespace

ContactDirectory load_contacts() {
  auto mac = sources::this_mac();
  return mac ? load_contacts(*mac) : ContactDirectory();
}

ContactDirectory load_contacts(const sources::Source& source) {
  ContactDirectory directory;
  if (source.contacts.empty()) return directory;
  if (source.contacts_kind == sources::ContactsKind::iphone_store) return load_iphone_contacts(source);
  for (const fs::path& store : store_paths(source.contacts)) read_store(store, directory);
  return directory;
}

ContactNameMap load_contact_names() {
  return load_contacts().take_names();
}

ContactNameMap load_contact_names(const sources::Source& source) {
  return load_contacts(source).take_names();
}

// No empty key: a phone field without digits ("n/a") normalises to it, and
// it would then name every handle whose own forms come out empty.
void ContactDirectory::insert(std::string key, ContactCard card, const std::string& name) {
  if (key.empty()) return;
  m_card_of_key.insert_or_assign(key, card);
  m_names.insert_or_assign(std::move(key), name);
}

void ContactDirectory::add_phone(ContactCard card, std::string_view number, const std::string& name) {
  insert(normalize_phone(number), card, name);
  insert(std::string(number), card, name);
}

void ContactDirectory::add_email(ContactCard card, std::string_view address, const std::string& name) {
  thread_local base::LowerCaser caser;
  insert(lower_case(address, caser), card, name);
}

std::string normalize_phone(std::string_view text) {
  std::string out;
  if (!text.empty() && text.front() == '+') out += '+';
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

namespace {

// The entry of `map` for the first of the handle's key forms it holds: the
// handle as is, its normalised phone form, its full Unicode lower case, and
// for "+1" and ten digits the ten digits alone.
template <class Map>
const typename Map::mapped_type* find_by_handle(std::string_view handle, const Map& map) {
  if (map.empty()) return nullptr;
  auto find = [&map](const std::string& key) -> const typename Map::mapped_type* {
    if (key.empty()) return nullptr;
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  };
  if (const auto* found = find(std::string(handle))) return found;
  std::string normalised = normalize_phone(handle);
  if (const auto* found = find(normalised)) return found;
  if (const auto* found = find(base::to_lower_full(handle))) return found;
  // The one country code dropped: North American +1 with exactly ten digits.
  if (normalised.size() == 12 && normalised.compare(0, 2, "+1") == 0) {
    if (const auto* found = find(normalised.substr(2))) return found;
  }
  return nullptr;
}

}  // namespace

std::string lookup_contact_name(std::string_view handle, const ContactNameMap& map) {
  const std::string* name = find_by_handle(handle, map);
  return name ? *name : std::string(handle);
}

std::optional<ContactCard> ContactDirectory::card_of(std::string_view handle) const {
  const ContactCard* card = find_by_handle(handle, m_card_of_key);
  return card ? std::optional<ContactCard>(*card) : std::nullopt;
}

}  // namespace chatbloomed::contacts
