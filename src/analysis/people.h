// The people behind a Messages store's handles. The store keeps one handle
// per address and service, so one person often writes from several: the same
// number over iMessage, SMS and RCS, and the numbers and addresses of one
// Contacts card. Some senders are nobody to show among people: one-time-code
// and promotion short codes, business chats, and senders met only in
// conversations Messages filtered as junk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/sqlite_db.h"
#include "contacts/contacts.h"

namespace chatbloomed::analysis {

// Handle ROWID to the handle's address, where it is valid text.
using Addresses = std::unordered_map<std::int64_t, std::string>;

struct People {
  // Handle ROWID to its person, numbered from 0 to count - 1. A handle that
  // is not in the store's handle table has no entry: it is a person of its own.
  std::unordered_map<std::int64_t, std::size_t> person_of;
  std::size_t count = 0;
  // Handles that are no person; their messages count only in the totals.
  std::unordered_set<std::int64_t> not_people;
};

// Digits only, 3 to 6 of them.
bool is_short_code(std::string_view address);
// Whether `address` can never be a person: a short code or a business chat.
bool is_service_address(std::string_view address);

// Never fails: a store without the conversations' junk marks, or one that
// cannot tell them, only leaves its junk senders among people.
People find_people(const base::Database& db, const Addresses& addresses, const contacts::ContactDirectory& contacts);

}  // namespace chatbloomed::analysis
