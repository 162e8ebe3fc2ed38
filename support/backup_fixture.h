// iPhone backups for tests: a folder laid out as Finder and idevicebackup2
// write one (Manifest.db, Manifest.plist, Info.plist, Status.plist and the
// 256 two-digit folders), holding a Messages store and, when given, an
// iPhone Contacts store under their hashed names. Each part can be left out
// or spoilt afterwards to make the bad backups users meet.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/fixture_store.h"
#include "support/property_list_writer.h"

namespace chatbloomed::fixture {

// The fileIDs (SHA-1 of "HomeDomain-" and the path) real backups give the two
// stores.
inline constexpr const char* kSmsDbFileId = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
inline constexpr const char* kAddressBookFileId = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";

// The iPhone's Contacts store with the two tables the product reads.
class IphoneContactsStore : public SqliteFile {
 public:
  explicit IphoneContactsStore(const std::filesystem::path& path);

  std::int64_t add_card(const Value& first, const Value& last);
  void add_phone(std::int64_t person, const Value& number);
  void add_email(std::int64_t person, const Value& address);
};

struct BackupDescription {
  std::string device_name = "Sam\u2019s iPhone";
  // 2026-12-01 09:30:00 UTC.
  double last_backup = 817'810'200;
  std::string ios_version = "18.1";
  bool encrypted = false;
  std::string snapshot_state = "finished";
};

class BackupFolder {
 public:
  // Writes a backup into `folder` (created) whose Messages history is a
  // byte copy of `messages_db`, put in WAL mode as the phone keeps it, and
  // whose Contacts are `iphone_contacts` when given.
  BackupFolder(std::filesystem::path folder, const std::filesystem::path& messages_db,
               const std::optional<std::filesystem::path>& iphone_contacts = std::nullopt,
               const BackupDescription& description = {});

  const std::filesystem::path& path() const { return m_path; }
  // "<folder>/<first two digits>/<fileID>".
  std::filesystem::path file(const std::string& file_id) const;

  // Lists (HomeDomain, `relative_path`) under `file_id` in Manifest.db
  // without writing the file itself; any earlier row for the path goes.
  void list(const std::string& relative_path, const std::string& file_id);
  // Drops the row of (HomeDomain, `relative_path`) from Manifest.db.
  void unlist(const std::string& relative_path);
  // Writes `value` as the property list `name` ("Status.plist", ...).
  void write_plist(const std::string& name, const nlohmann::json& value, PlistFormat format = PlistFormat::binary);

 private:
  std::filesystem::path m_path;
};

// Every file under `folder` (by path relative to it) with its bytes; links
// are listed with the text "-> <target>".
std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder);

}  // namespace chatbloomed::fixture
