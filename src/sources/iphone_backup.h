// iPhone backups (iOS 10 and later) as a Source: the folder per device that
// Finder, iTunes or idevicebackup2 writes, holding Manifest.db, the property
// lists and the files under their hashed names. Nothing in the folder is
// written, created or locked: property lists are read as files, Manifest.db
// and the stores are opened immutable.
//
// A file named by Manifest.db is only opened when its fileID is 40 lowercase
// hex digits and both its two-digit folder and the file itself are real
// (not symbolic links) inside the backup folder.
//
// Stateless; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sources/source.h"

namespace chatbloomed::sources {

// Where the phone keeps the two stores, as Manifest.db lists them (in the
// HomeDomain).
inline constexpr std::string_view kBackupMessagesPath = "Library/SMS/sms.db";
inline constexpr std::string_view kBackupContactsPath = "Library/AddressBook/AddressBook.sqlitedb";

// The backup at `folder` as a Source whose Messages store is the backup's
// Library/SMS/sms.db and whose Contacts are its AddressBook.sqlitedb (none
// when the backup holds none), or a plain sentence for the user: the folder
// is not a backup, is too old (Manifest.mbdb), encrypted, unfinished, has no
// Messages, or lists them under a name that is refused.
base::Result<Source> open_backup(const std::string& folder);

// What the backup at `folder` says about itself, read from its property
// lists alone; nothing when it holds neither Info.plist nor Manifest.plist.
std::optional<BackupInfo> read_backup_info(const std::string& folder);

// The backups found in `places`, each a folder holding one folder per
// device, newest backup first.
std::vector<BackupInfo> find_backups(const std::vector<std::string>& places);

// Where backups are kept when nobody says otherwise: Finder's folder
// "<home>/Library/Application Support/MobileSync/Backup" and, for
// idevicebackup2, "<data home>/MobileSync/Backup" (XDG_DATA_HOME, else
// "<home>/.local/share").
std::vector<std::string> usual_backup_places();

// A folder the user chose: the backup itself, or a folder holding exactly
// one backup, which is then taken. Otherwise the plain sentence of
// open_backup for a folder that is not a backup, or one asking to choose
// among several.
base::Result<std::string> backup_folder_in(const std::string& chosen);

// The backup as JSON for the page: {"folder","deviceName","lastBackup",
// "iosVersion","encrypted"}.
std::string to_json(const BackupInfo& info);
std::string to_json(const std::vector<BackupInfo>& backups);

}  // namespace chatbloomed::sources
