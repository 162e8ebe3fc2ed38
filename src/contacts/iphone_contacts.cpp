// The iPhone's Contacts store: cards in ABPerson, their numbers and
// addresses in ABMultiValue, where `property` says which is which.
#include "contacts/store_reader.h"

namespace chatbloomed::contacts {
namespace {

constexpr std::string_view kPhoneQuery =
    "SELECT ABMultiValue.value, ABPerson.First, ABPerson.Last, ABPerson.ROWID FROM ABMultiValue "
    "JOIN ABPerson ON ABMultiValue.record_id = ABPerson.ROWID "
    "WHERE ABMultiValue.property = 3 AND ABMultiValue.value IS NOT NULL";
constexpr std::string_view kEmailQuery =
    "SELECT ABMultiValue.value, ABPerson.First, ABPerson.Last, ABPerson.ROWID FROM ABMultiValue "
    "JOIN ABPerson ON ABMultiValue.record_id = ABPerson.ROWID "
    "WHERE ABMultiValue.property = 4 AND ABMultiValue.value IS NOT NULL";

}  // namespace

ContactDirectory load_iphone_contacts(const sources::Source& source) {
  ContactDirectory directory;
  auto db = sources::open_store(source, source.contacts);
  if (db) read_named_rows(db.value(), {kPhoneQuery, kEmailQuery}, directory);
  return directory;
}

}  // namespace chatbloomed::contacts
