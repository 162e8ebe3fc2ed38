/*
 * Turns a folder the user picks into a Source for an iPhone backup, and finds and describes
 * backups for the page. Every entry point first resolves the folder with backup_root. open_backup
 * then checks Manifest.db, encryption and the snapshot state in turn, and only after those opens
 * Manifest.db immutable and asks locate for the Messages and Contacts files. locate turns a
 * Manifest.db row into a path only after checking the fileID's form and that its folder and file
 * are real, not links. read_backup_info reads the property lists alone, and both open_backup and
 * find_backups use it.
 */
#include "sources/iphone_backup.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/home_dir.h"
#include "base/property_list.h"
#include "base/sqlite_db.h"

namespace chatbloomed::sources {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The Manifest.db domain both stores are looked up in; locate binds it as the first parameter.
constexpr std::string_view kHomeDomain = "HomeDomain";

constexpr const char* kNotABackup =
    "This folder is not an iPhone backup. Choose the folder named after the iPhone (a long run of letters and "
    "digits) that holds a file named Manifest.db.";
constexpr const char* kTooOld =
    "This backup was made by iOS 9 or earlier and is too old to read. Back up the iPhone again and open the new "
    "backup.";
constexpr const char* kEncrypted =
    "This backup is encrypted, so its messages can't be read. Make an unencrypted backup (in Finder, turn off "
    "\"Encrypt local backup\"; with idevicebackup2, run \"idevicebackup2 encryption off\" first) and open that one.";
constexpr const char* kUnfinished =
    "This backup did not finish. Back up the iPhone again, let it run to the end, then open the new backup.";
// Ends with a colon because open_backup appends SQLite's own message to it.
constexpr std::string_view kManifestUnreadable = "This backup's list of files (Manifest.db) can't be read: ";
constexpr const char* kNoMessages = "This backup holds no Messages history.";
constexpr const char* kMissingMessages =
    "This backup lists a Messages history but its file is missing, so the backup is unfinished or damaged. Back up "
    "the iPhone again and open the new backup.";
constexpr const char* kRefused =
    "This backup lists its Messages history under a name a backup never uses, so it was not opened. The backup "
    "may be damaged: back up the iPhone again and open the new backup.";

// `path` itself, not what a link there points to, is of `type`.
bool is_real(const fs::path& path, fs::file_type type) {
  std::error_code ec;
  // On failure symlink_status reports file_type::none, and `ec` is checked as well, so an
  // unreadable path is never real. A link is judged as a link, so a link to a folder is not a
  // directory here.
  return fs::symlink_status(path, ec).type() == type && !ec;
}

bool is_real_file(const fs::path& path) {
  return is_real(path, fs::file_type::regular);
}

// The chosen folder with links resolved: everything the backup holds must lie
// inside this one real folder.
std::optional<fs::path> backup_root(const std::string& folder) {
  std::error_code ec;
  // canonical fails for a path that does not exist; once it succeeds no link is left in `root`, so
  // the check below only has to confirm that it names a directory.
  fs::path root = fs::canonical(fs::path(folder), ec);
  if (ec || !is_real(root, fs::file_type::directory)) return std::nullopt;
  return root;
}

std::optional<json> read_plist(const fs::path& path) {
  // A link in place of the property list counts as no property list.
  if (!is_real_file(path)) return std::nullopt;
  auto value = base::read_property_list_file(path.string());
  // Only a dictionary at the top counts; a list or a plain value is dropped like an unreadable
  // file.
  if (!value || !value.value().is_object()) return std::nullopt;
  return std::move(value.value());
}

std::string text_at(const std::optional<json>& dict, const char* key) {
  if (!dict) return {};
  auto it = dict->find(key);
  // Empty for a missing dictionary, a missing key or a value that is not a string, so callers only
  // test for emptiness.
  return it != dict->end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool looks_like_backup(const fs::path& folder) {
  // Any one of the four, as a real file, is enough; Manifest.mbdb is among them, so a folder
  // holding only that still looks like a backup.
  for (const char* name : {"Manifest.db", "Manifest.mbdb", "Manifest.plist", "Info.plist"}) {
    if (is_real_file(folder / name)) return true;
  }
  return false;
}

bool is_file_id(std::string_view id) {
  // Exactly 40 characters, each a digit or a lowercase a to f; an uppercase letter, a dot or a
  // slash fails, so the id can never climb out of the folder when joined as a path.
  return id.size() == 40 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Where a file of the backup lies, found through Manifest.db.
enum class Lookup { found, not_listed, refused, missing, unreadable };
struct Located {
  Lookup outcome = Lookup::not_listed;
  // The file for `found`; SQLite's message for `unreadable`.
  std::string path_or_error;
};

// Manifest.db names the file by its fileID; its bytes are at
// "<first two digits>/<fileID>". A fileID of any other form could point
// anywhere, and a link could lead out of the folder: both are refused
// before anything is opened.
Located locate(const base::Database& manifest, const fs::path& root, std::string_view relative_path) {
  // flags = 1 picks file rows; rows with other flags are not matched. Only the first matching row
  // is stepped.
  auto stmt = manifest.prepare("SELECT fileID FROM Files WHERE domain = ?1 AND relativePath = ?2 AND flags = 1");
  if (!stmt) return {Lookup::unreadable, stmt.error()};
  if (!stmt.value().bind_text(1, kHomeDomain) || !stmt.value().bind_text(2, relative_path)) {
    return {Lookup::unreadable, stmt.value().error_message()};
  }
  switch (stmt.value().step()) {
    case base::Step::row:
      break;
    case base::Step::done:
      return {Lookup::not_listed, {}};
    case base::Step::error:
      return {Lookup::unreadable, stmt.value().error_message()};
  }
  auto id = stmt.value().text(0);
  // An id with no text, or one of the wrong form, is refused before it is joined to any path.
  if (!id || !is_file_id(*id)) return {Lookup::refused, {}};
  const fs::path folder = root / std::string(id->substr(0, 2));
  const fs::path file = folder / std::string(*id);
  std::error_code ec;
  // symlink_status makes a dangling link count as present, so it goes on to be refused below
  // rather than reported missing; only a name absent from the folder is `missing`.
  if (!fs::exists(fs::symlink_status(folder, ec)) || !fs::exists(fs::symlink_status(file, ec))) {
    return {Lookup::missing, {}};
  }
  // Either one being a link, or being of another type, is refused: for example a real two-digit
  // folder whose file is a link to a file elsewhere.
  if (!is_real(folder, fs::file_type::directory) || !is_real_file(file)) return {Lookup::refused, {}};
  return {Lookup::found, file.string()};
}

std::optional<std::string> data_home() {
  // XDG_DATA_HOME counts only when set and starting with '/'; an empty or relative value falls
  // back to the home directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::string(xdg);
  auto home = base::home_directory();
  if (!home) return std::nullopt;
  return (fs::path(*home) / ".local/share").string();
}

json info_json(const BackupInfo& info) {
  return {{"folder", info.folder},
          {"deviceName", info.device_name},
          {"lastBackup", info.last_backup},
          {"iosVersion", info.ios_version},
          {"encrypted", info.encrypted}};
}

std::string dump(const json& value) {
  // Compact output with no indentation; invalid UTF-8, say in a device name, is replaced instead
  // of making dump throw.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::optional<BackupInfo> read_backup_info(const std::string& folder) {
  // Resolved first, so `folder` in the result is the real path with links removed.
  auto root = backup_root(folder);
  if (!root) return std::nullopt;
  auto info_plist = read_plist(*root / "Info.plist");
  auto manifest_plist = read_plist(*root / "Manifest.plist");
  // One of the two lists is enough; each field below then stays empty when its list or key is
  // missing.
  if (!info_plist && !manifest_plist) return std::nullopt;

  BackupInfo info;
  info.folder = root->string();
  info.device_name = text_at(info_plist, "Device Name");
  info.last_backup = text_at(info_plist, "Last Backup Date");
  info.ios_version = text_at(info_plist, "Product Version");
  if (manifest_plist) {
    // Manifest.plist repeats the device's own words under "Lockdown".
    if (auto lockdown = manifest_plist->find("Lockdown"); lockdown != manifest_plist->end() && lockdown->is_object()) {
      const std::optional<json> device = *lockdown;
      if (info.device_name.empty()) info.device_name = text_at(device, "DeviceName");
      if (info.ios_version.empty()) info.ios_version = text_at(device, "ProductVersion");
    }
    auto encrypted = manifest_plist->find("IsEncrypted");
    // Only a boolean true counts; a missing key or a value of another type means not encrypted.
    info.encrypted = encrypted != manifest_plist->end() && encrypted->is_boolean() && encrypted->get<bool>();
  }
  return info;
}

base::Result<Source> open_backup(const std::string& folder) {
  auto root = backup_root(folder);
  if (!root) return base::failure(kNotABackup);
  // Checked before any property list: without Manifest.db, a Manifest.mbdb means too old, and
  // neither means not a backup.
  if (!is_real_file(*root / "Manifest.db")) {
    return base::failure(is_real_file(*root / "Manifest.mbdb") ? kTooOld : kNotABackup);
  }
  auto info = read_backup_info(root->string());
  // A backup whose property lists can't be read still goes on, with only its folder known and
  // treated as not encrypted.
  if (!info) info = BackupInfo{root->string(), {}, {}, {}, false};
  // An encrypted backup's Manifest.db and files are ciphertext: say so
  // rather than report a store SQLite can't read.
  if (info->encrypted) return base::failure(kEncrypted);
  // A missing Status.plist or key reads as the empty string, so only an explicit "finished"
  // passes.
  if (text_at(read_plist(*root / "Status.plist"), "SnapshotState") != "finished") return base::failure(kUnfinished);

  // Opened only after the encrypted and unfinished checks, so those cases get their own sentences
  // instead of a SQLite error.
  auto manifest = base::Database::open_immutable((*root / "Manifest.db").string());
  if (!manifest) return base::failure(std::string(kManifestUnreadable) + manifest.error());
  Located messages = locate(manifest.value(), *root, kBackupMessagesPath);
  // Each outcome of locate maps to one sentence; only `found` carries on, with the path in
  // path_or_error.
  switch (messages.outcome) {
    case Lookup::found:
      break;
    case Lookup::unreadable:
      return base::failure(std::string(kManifestUnreadable) + messages.path_or_error);
    case Lookup::not_listed:
      return base::failure(kNoMessages);
    case Lookup::missing:
      return base::failure(kMissingMessages);
    case Lookup::refused:
      return base::failure(kRefused);
  }

  Source source;
  source.messages_db = messages.path_or_error;
  source.contacts_kind = ContactsKind::iphone_store;
  // Contacts only add names: a backup without them still gives its review.
  Located contacts = locate(manifest.value(), *root, kBackupContactsPath);
  // Any outcome but `found`, refused and unreadable included, leaves `contacts` empty, and the
  // review runs without names.
  if (contacts.outcome == Lookup::found) source.contacts = contacts.path_or_error;
  // Setting `backup` is what makes open_store open both stores immutable.
  source.backup = std::move(*info);
  return source;
}

std::vector<BackupInfo> find_backups(const std::vector<std::string>& places) {
  std::vector<BackupInfo> found;
  for (const std::string& place : places) {
    std::error_code ec;
    // An error opening or stepping through a place ends that place quietly; entries that are not
    // backups drop out because read_backup_info returns nothing for them.
    for (fs::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec)) {
      if (auto info = read_backup_info(it->path().string())) found.push_back(std::move(*info));
    }
  }
  // ISO-8601 dates in UTC sort as text; undated backups go last.
  std::stable_sort(found.begin(), found.end(), [](const BackupInfo& a, const BackupInfo& b) {
    // When exactly one date is empty, that one sorts after; otherwise the later text comes first,
    // e.g. "2024-01-05T10:00:00Z" before "2023-12-31T23:00:00Z". stable_sort keeps equal dates in
    // the order they were found.
    if (a.last_backup.empty() != b.last_backup.empty()) return b.last_backup.empty();
    return a.last_backup > b.last_backup;
  });
  return found;
}

std::vector<std::string> usual_backup_places() {
  std::vector<std::string> places;
  // The Finder place needs the home directory; the data-home place can still come from
  // XDG_DATA_HOME without one.
  if (auto home = base::home_directory()) {
    places.push_back(finder_backup_place(*home));
  }
  if (auto data = data_home()) places.push_back((fs::path(*data) / "MobileSync/Backup").string());
  return places;
}

base::Result<std::string> backup_folder_in(const std::string& chosen) {
  auto root = backup_root(chosen);
  if (!root) return base::failure(kNotABackup);
  // The chosen folder itself wins when it looks like a backup, even if other backups lie inside
  // it.
  if (looks_like_backup(*root)) return root->string();
  std::vector<fs::path> inside;
  std::error_code ec;
  // Only the direct entries are looked at, one level down, and a listing error ends the scan with
  // what was found so far.
  for (fs::directory_iterator it(*root, ec), end; !ec && it != end; it.increment(ec)) {
    if (looks_like_backup(it->path())) inside.push_back(it->path());
  }
  if (inside.size() == 1) return inside.front().string();
  if (inside.empty()) return base::failure(kNotABackup);
  // Reached only with two or more, e.g. "This folder holds 3 iPhone backups."
  return base::failure("This folder holds " + std::to_string(inside.size()) +
                       " iPhone backups. Choose the folder of the one to open.");
}

std::string to_json(const BackupInfo& info) {
  return dump(info_json(info));
}

std::string to_json(const std::vector<BackupInfo>& backups) {
  json out = json::array();
  // Each backup becomes the same object as the single-backup form, in the order given.
  for (const BackupInfo& info : backups) out.push_back(info_json(info));
  return dump(out);
}

}  // namespace chatbloomed::sources
