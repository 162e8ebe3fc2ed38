// Inside the Contacts directory: how every kind of Contacts store fills the
// name map. Each kind (the Mac's AddressBook-v22.abcddb, the iPhone's
// AddressBook.sqlitedb) brings only its two queries; the naming of cards and
// the keys of numbers and addresses are the same for all.
#pragma once

#include <string_view>

#include "base/sqlite_db.h"
#include "contacts/contacts.h"

namespace chatbloomed::contacts {

// Two statements that each return rows of (phone number or e-mail address,
// given name, family name, the card's key in its store), one row per number
// or address of a card.
struct StoreQueries {
  std::string_view phones;
  std::string_view emails;
};

// Reads the named numbers and addresses of the open store `db` into
// `directory`, one new card per key of the store,
// in one read transaction: each number under its normalised and its stored
// form, each address under its full Unicode lower case; the last insertion
// of a key wins. A query that fails or a row without a name only adds less.
void read_named_rows(const base::Database& db, const StoreQueries& queries, ContactDirectory& directory);

// The Contacts of an iPhone backup (`source.contacts`, an
// AddressBook.sqlitedb), read by read_named_rows; empty when unreadable.
ContactDirectory load_iphone_contacts(const sources::Source& source);

}  // namespace chatbloomed::contacts
