/*
 * Writes test fixtures to disk: an iPhone Contacts store through IphoneContactsStore, and through
 * BackupFolder a folder laid out like the backups open_backup reads, with Manifest.db, the two
 * stores under their fileIDs and the three property lists. BackupFolder's constructor builds the
 * whole folder at once; list and unlist afterwards edit Manifest.db rows, each reopening it.
 * folder_contents reads a folder tree back as a map from relative name to content, so two readings
 * can be compared directly.
 */
#include "support/backup_fixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sources/iphone_backup.h"
#include "support/property_list_writer.h"

namespace chatbloomed::fixture {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One identifier shared by Info.plist and by Manifest.plist's Lockdown.
constexpr const char* kUdid = "00008030-001A2B3C4D5E6F70";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // The whole file as bytes; binary mode leaves line endings untouched.
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Checked after writing, so a failed open and a short write both throw with the path named.
  if (!out) throw std::runtime_error("could not write " + path.string());
}

}  // namespace

IphoneContactsStore::IphoneContactsStore(const fs::path& path) : SqliteFile(path) {
  // IF NOT EXISTS lets the store be opened over a file that already has these tables without
  // failing.
  exec(
      "CREATE TABLE IF NOT EXISTS ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, "
      "Middle TEXT, Organization TEXT, Nickname TEXT);"
      "CREATE TABLE IF NOT EXISTS ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, "
      "identifier INTEGER, label INTEGER, value TEXT);"
      "CREATE INDEX IF NOT EXISTS ABMultiValueRecordIDIndex ON ABMultiValue(record_id);");
}

std::int64_t IphoneContactsStore::add_card(const Value& first, const Value& last) {
  return run("INSERT INTO ABPerson (First, Last) VALUES (?1, ?2)", {first, last});
}

void IphoneContactsStore::add_phone(std::int64_t person, const Value& number) {
  // Differs from add_email only in the property column, 3 here and 4 there; identifier is always 0
  // and label stays NULL.
  run("INSERT INTO ABMultiValue (record_id, property, identifier, value) VALUES (?1, 3, 0, ?2)", {person, number});
}

void IphoneContactsStore::add_email(std::int64_t person, const Value& address) {
  run("INSERT INTO ABMultiValue (record_id, property, identifier, value) VALUES (?1, 4, 0, ?2)", {person, address});
}

BackupFolder::BackupFolder(fs::path folder, const fs::path& messages_db, const std::optional<fs::path>& iphone_contacts,
                           const BackupDescription& description)
    : m_path(std::move(folder)) {
  fs::create_directories(m_path);
  // All 256 two-digit folders, 00 to ff in the lowercase %02x writes, exist whether or not a file
  // lies in them.
  for (int i = 0; i < 256; ++i) {
    char name[3];
    std::snprintf(name, sizeof name, "%02x", i);
    fs::create_directories(m_path / name);
  }
  {
    SqliteFile manifest(m_path / "Manifest.db");
    manifest.exec(
        "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);"
        "CREATE INDEX FilesDomainIdx ON Files(domain);"
        "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
        "CREATE INDEX FilesFlagsIdx ON Files(flags);"
        "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);");
    // Folders are listed too (flags 2), with no file of their own.
    char digit = '1';
    // Their fileIDs are 39 zeros followed by 1, 2 and 3; with flags 2 they never match locate's
    // flags = 1 query.
    for (const char* dir : {"Library", "Library/SMS", "Library/AddressBook"}) {
      manifest.run("INSERT INTO Files VALUES (?1, 'HomeDomain', ?2, 2, NULL)",
                   {std::string(39, '0') + digit++, std::string(dir)});
    }
  }
  // The copy lands at <first two characters>/<fileID>, inside one of the folders made above.
  fs::copy_file(messages_db, file(kSmsDbFileId));
  {
    // The phone keeps its store in WAL mode; the header of the backed-up
    // file says so, and a reader must not start a -wal beside it.
    SqliteFile sms(file(kSmsDbFileId));
    sms.exec("PRAGMA journal_mode=WAL");
  }
  // Listed with flags 1, the only value locate looks for.
  list(std::string(sources::kBackupMessagesPath), kSmsDbFileId);
  // Without `iphone_contacts` the backup lists no Contacts store, which open_backup turns into a
  // Source with empty contacts.
  if (iphone_contacts) {
    fs::copy_file(*iphone_contacts, file(kAddressBookFileId));
    list(std::string(sources::kBackupContactsPath), kAddressBookFileId);
  }

  // One date shared by the three property lists.
  const json date = plist_date(description.last_backup);
  write_plist("Info.plist",
              {{"Device Name", description.device_name},
               {"Display Name", description.device_name},
               {"Last Backup Date", date},
               {"Product Type", "iPhone15,2"},
               {"Product Version", description.ios_version},
               {"Target Identifier", kUdid},
               {"Unique Identifier", kUdid},
               {"iTunes Version", "12.13"}},
              PlistFormat::xml);
  // IsEncrypted and Lockdown are the keys read_backup_info reads from this list.
  write_plist("Manifest.plist", {{"IsEncrypted", description.encrypted},
                                 {"Version", "10.0"},
                                 {"Date", date},
                                 {"SystemDomainsVersion", "24.0"},
                                 {"WasPasscodeSet", true},
                                 {"Lockdown",
                                  {{"DeviceName", description.device_name},
                                   {"ProductVersion", description.ios_version},
                                   {"UniqueDeviceID", kUdid}}},
                                 {"Applications", json::object()}});
  // SnapshotState comes from the description, so a fixture can be one that open_backup calls
  // unfinished.
  write_plist("Status.plist", {{"BackupState", "new"},
                               {"Date", date},
                               {"IsFullBackup", false},
                               {"SnapshotState", description.snapshot_state},
                               {"UUID", "5E4F3C2B-1A09-4D8C-B7A6-9F8E7D6C5B4A"},
                               {"Version", "3.3"}});
}

fs::path BackupFolder::file(const std::string& file_id) const {
  return m_path / file_id.substr(0, 2) / file_id;
}

void BackupFolder::list(const std::string& relative_path, const std::string& file_id) {
  // Removing first keeps at most one row per relative path, so a later list replaces an earlier
  // one.
  unlist(relative_path);
  SqliteFile manifest(m_path / "Manifest.db");
  manifest.run("INSERT INTO Files VALUES (?1, 'HomeDomain', ?2, 1, NULL)", {file_id, relative_path});
}

void BackupFolder::unlist(const std::string& relative_path) {
  SqliteFile manifest(m_path / "Manifest.db");
  // Removes every HomeDomain row with that path, whatever its flags.
  manifest.run("DELETE FROM Files WHERE domain = 'HomeDomain' AND relativePath = ?1", {relative_path});
}

void BackupFolder::write_plist(const std::string& name, const json& value, PlistFormat format) {
  // write_file truncates, so this replaces any file of that name.
  write_file(m_path / name, property_list_bytes(value, format));
}

std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  // Links are not followed into: a link is recorded by its target, a regular file by its bytes,
  // and any other entry, such as a folder, under its name with a trailing slash and empty content.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      contents[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      contents[name] = read_file(entry.path());
    } else {
      contents[name + "/"] = "";
    }
  }
  return contents;
}

}  // namespace chatbloomed::fixture
