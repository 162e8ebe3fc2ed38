// The Contacts directory: the name map loaded from the Contacts stores under
// the home directory, phone normalisation and the one lookup that turns a
// message handle into the name shown for a person. All functions are safe to
// call from any thread; the map is a plain value owned by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "sources/source.h"

namespace chatbloomed::contacts {

// Key (stored phone, normalised phone or lower-cased e-mail) to display name.
// The empty text is never a key: a phone field without digits ("n/a") would
// otherwise name every handle that has none.
using ContactNameMap = std::unordered_map<std::string, std::string>;

// A card of the loaded Contacts, numbered in the order cards are first met
// across every store read.
using ContactCard = std::int64_t;

// The keys of every loaded card: each key's display name, and the card it
// came from, so that the numbers and addresses of one person can be told
// from another person's of the same name. Every Contacts source fills it
// through add_phone and add_email, so each key's name and card come from
// the same, last insertion.
class ContactDirectory {
 public:
  // A card not met before.
  ContactCard new_card() { return m_cards++; }
  // The number under its normalised form and as stored.
  void add_phone(ContactCard card, std::string_view number, const std::string& name);
  // The address under its full Unicode lower case.
  void add_email(ContactCard card, std::string_view address, const std::string& name);

  const ContactNameMap& names() const { return m_names; }
  ContactNameMap take_names() { return std::move(m_names); }
  // The card `handle` resolves to, by the same keys lookup_contact_name tries.
  std::optional<ContactCard> card_of(std::string_view handle) const;

 private:
  void insert(std::string key, ContactCard card, const std::string& name);
  ContactNameMap m_names;
  std::unordered_map<std::string, ContactCard> m_card_of_key;
  ContactCard m_cards = 0;
};

// Reads every Contacts store afresh, read-only: the top-level one, then each
// "Sources/<entry>/AddressBook-v22.abcddb" in name order, into one directory
// where the last insertion of a key wins. Never fails: a store that cannot
// be read only leaves the directory without its cards.
ContactDirectory load_contacts();
// The names alone.
ContactNameMap load_contact_names();

// The same for the Contacts of `source`: this Mac's folder of stores as
// above, or an iPhone's one AddressBook.sqlitedb, whose cards are named and
// whose numbers and addresses are keyed by the same rules.
ContactDirectory load_contacts(const sources::Source& source);
ContactNameMap load_contact_names(const sources::Source& source);

// The ASCII digits of `text`, with one leading '+' iff `text` starts with '+'.
std::string normalize_phone(std::string_view text);

// A display name from `map` for `handle`, or `handle` itself. Tries the handle
// as is, its normalised phone form, its full Unicode lower case, and for a
// "+1" and ten digits the ten digits alone; the first key found decides, and
// a form that comes out empty is not looked up.
std::string lookup_contact_name(std::string_view handle, const ContactNameMap& map);

}  // namespace chatbloomed::contacts
