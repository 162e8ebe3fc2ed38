// Where one year review's data comes from: this Mac's Messages and Contacts
// under the home directory, or an iPhone backup folder. Every path of the
// user's data is made here; the engine opens the stores a Source names,
// with the same statements and rules whichever it is.
//
// A Source is a plain value; the functions are stateless and safe to call
// from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/sqlite_db.h"

namespace chatbloomed::sources {

// Which Contacts database format `Source::contacts` names.
enum class ContactsKind {
  // The Mac's AddressBook folder: a store at its top and one per account
  // under "Sources/<entry>/", each "AddressBook-v22.abcddb".
  mac_folder,
  // One iPhone "AddressBook.sqlitedb" file.
  iphone_store,
};

// What a backup's own property lists say about it.
struct BackupInfo {
  std::string folder;
  // Info.plist "Device Name", "Last Backup Date" (ISO-8601, UTC) and
  // "Product Version"; empty when the backup does not say.
  std::string device_name;
  std::string last_backup;
  std::string ios_version;
  // Manifest.plist "IsEncrypted".
  bool encrypted = false;
};

struct Source {
  // The Messages store's path.
  std::string messages_db;
  ContactsKind contacts_kind = ContactsKind::mac_folder;
  // The folder or file of `contacts_kind`; empty when there are no Contacts.
  std::string contacts;
  // Set for an iPhone backup: its stores are a copy that nothing changes
  // and that must stay byte-identical, so they are opened immutable.
  std::optional<BackupInfo> backup;
};

// A Mac home's stores: "<home>/Library/Messages/chat.db" and the Contacts
// folder "<home>/Library/Application Support/AddressBook".
Source mac_home(const std::string& home);
// mac_home of the user's home directory; nothing without one.
std::optional<Source> this_mac();

// The file the demo history generator leaves at the top of every home it
// makes.
inline constexpr std::string_view kMadeUpMarkFile = ".chatbloomed-demo-home";

// True iff the home directory holds a made-up history: one written by the
// demo history generator, which leaves its mark file at the home's top.
// Only looks: nothing is opened or written.
bool made_up_home();
// The Contacts store of a Mac's Contacts folder: the one at its top, or the
// one of account folder `account` under "Sources/".
std::string mac_contacts_store(const std::string& contacts_folder, const std::string& account = {});

// Where Finder keeps a Mac home's iPhone backups:
// "<home>/Library/Application Support/MobileSync/Backup".
std::string finder_backup_place(const std::string& home);

// Opens one of the source's stores (its Messages store or an iPhone
// Contacts store) read-only, and for a backup as an immutable file
// (base::Database::open_immutable). Errors are SQLite's, as there.
base::Result<base::Database> open_store(const Source& source, const std::string& path);

}  // namespace chatbloomed::sources
