/*
 * Builds the paths of a Mac home's Messages and Contacts stores and of its Finder backup folder,
 * and opens a Source's stores read-only or, for a backup, immutable. Paths are only joined here,
 * never checked for existence.
 */
#include "sources/source.h"

#include <filesystem>
#include <system_error>

#include "base/home_dir.h"

namespace chatbloomed::sources {

namespace {

namespace fs = std::filesystem;

// The store file name used both at the top of the Contacts folder and in each account folder.
constexpr const char* kMacContactsStore = "AddressBook-v22.abcddb";

}  // namespace

Source mac_home(const std::string& home) {
  const fs::path root(home);
  Source source;
  source.messages_db = (root / "Library/Messages/chat.db").string();
  source.contacts_kind = ContactsKind::mac_folder;
  source.contacts = (root / "Library/Application Support/AddressBook").string();
  return source;
}

std::optional<Source> this_mac() {
  auto home = base::home_directory();
  if (!home) return std::nullopt;
  return mac_home(*home);
}

std::string mac_contacts_store(const std::string& contacts_folder, const std::string& account) {
  fs::path folder(contacts_folder);
  // An empty account gives the top store; otherwise the path becomes
  // <folder>/Sources/<account>/AddressBook-v22.abcddb.
  if (!account.empty()) folder /= fs::path("Sources") / account;
  return (folder / kMacContactsStore).string();
}

std::string finder_backup_place(const std::string& home) {
  return (fs::path(home) / "Library/Application Support/MobileSync/Backup").string();
}

bool made_up_home() {
  auto home = base::home_directory();
  if (!home) return false;
  std::error_code ec;
  // No home directory, a filesystem error, or a mark that is not a regular file all give false.
  return fs::is_regular_file(fs::path(*home) / kMadeUpMarkFile, ec);
}

base::Result<base::Database> open_store(const Source& source, const std::string& path) {
  // The choice rests only on whether `backup` is set, not on the path.
  return source.backup ? base::Database::open_immutable(path) : base::Database::open_readonly(path);
}

}  // namespace chatbloomed::sources
