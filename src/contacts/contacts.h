// The Contacts directory: the name map loaded from the Contacts stores under
// the home directory, phone normalisation and the one lookup that turns a
// message handle into the name shown for a person. All functions are safe to
// call from any thread; the map is a plain value owned by the caller.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "sources/source.h"

namespace chatbloomed::contacts {

// Key (stored phone, normalised phone or lower-cased e-mail) to display name.
// The empty text is never a key: a phone field without digits ("n/a") would
// otherwise name every handle that has none.
using ContactNameMap = std::unordered_map<std::string, std::string>;

// Reads every Contacts store afresh, read-only: the top-level one, then each
// "Sources/<entry>/AddressBook-v22.abcddb" in name order, into one map where
// the last insertion of a key wins. Never fails: a store that cannot be read
// only leaves the map without its names.
ContactNameMap load_contact_names();

// The same for the Contacts of `source`: this Mac's folder of stores as
// above, or an iPhone's one AddressBook.sqlitedb, whose cards are named and
// whose numbers and addresses are keyed by the same rules.
ContactNameMap load_contact_names(const sources::Source& source);

// The ASCII digits of `text`, with one leading '+' iff `text` starts with '+'.
std::string normalize_phone(std::string_view text);

// A display name from `map` for `handle`, or `handle` itself. Tries the handle
// as is, its normalised phone form, its full Unicode lower case, and for a
// "+1" and ten digits the ten digits alone; the first key found decides, and
// a form that comes out empty is not looked up.
std::string lookup_contact_name(std::string_view handle, const ContactNameMap& map);

}  // namespace chatbloomed::contacts
