#include "sources/source.h"

#include "base/home_dir.h"

namespace chatbloomed::sources {

std::optional<Source> this_mac() {
  auto home = base::home_directory();
  if (!home) return std::nullopt;
  std::string root = *home;
  if (root.back() != '/') root += '/';
  Source source;
  source.messages_db = root + "Library/Messages/chat.db";
  source.contacts_kind = ContactsKind::mac_folder;
  source.contacts = root + "Library/Application Support/AddressBook";
  return source;
}

base::Result<base::Database> open_store(const Source& source, const std::string& path) {
  return source.backup ? base::Database::open_immutable(path) : base::Database::open_readonly(path);
}

}  // namespace chatbloomed::sources
