#include "sources/source.h"

#include <filesystem>
#include <system_error>

#include "base/home_dir.h"

namespace chatbloomed::sources {

namespace {

// Written by the demo history generator into every home it makes.
constexpr const char* kMadeUpMark = ".chatbloomed-demo-home";

}  // namespace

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

bool made_up_home() {
  auto home = base::home_directory();
  if (!home) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(*home) / kMadeUpMark, ec);
}

base::Result<base::Database> open_store(const Source& source, const std::string& path) {
  return source.backup ? base::Database::open_immutable(path) : base::Database::open_readonly(path);
}

}  // namespace chatbloomed::sources
