// The Contacts directory: the name map loaded from the Contacts stores under
// the home directory, phone normalisation and the one lookup that turns a
// message handle into the name shown for a person. All functions are safe to
// call from any thread; the map is a plain value owned by the caller.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace chatbloomed::contacts {

// Key (stored phone, normalised phone or lower-cased e-mail) to display name.
using ContactNameMap = std::unordered_map<std::string, std::string>;

// Reads the Contacts stores afresh, read-only. Never fails: anything that
// cannot be read only leaves the map smaller.
ContactNameMap load_contact_names();

// The ASCII digits of `text`, with one leading '+' iff `text` starts with '+'.
std::string normalize_phone(std::string_view text);

// A display name from `map` for `handle`, or `handle` itself.
std::string lookup_contact_name(std::string_view handle, const ContactNameMap& map);

}  // namespace chatbloomed::contacts
