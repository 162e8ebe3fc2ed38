#!/usr/bin/env bash
# Writes an iPhone backup folder of the Messages history and Contacts in a
# Mac home, laid out as idevicebackup2 writes one: Manifest.db, Info.plist
# (XML), Manifest.plist and Status.plist (binary), the 256 two-digit folders,
# sms.db under its hashed name in WAL mode as the phone keeps it, and the
# Mac's Contacts copied into the iPhone's tables (ABPerson, ABMultiValue).
# For the end-to-end tests and the benchmark; sqlite3 and plistutil
# (libplist-utils) do the writing.
#
#   make_backup.sh HOME BACKUP_DIR [DEVICE_NAME] [LAST_BACKUP_ISO]
set -euo pipefail
home=${1:?home}
backup=${2:?backup folder}
device=${3:-Sam’s iPhone}
when=${4:-2026-12-01T12:00:00Z}

if [[ -e "$backup" ]] && [[ -n "$(ls -A "$backup")" ]]; then
  echo "make_backup.sh: $backup is not empty" >&2
  exit 1
fi
mkdir -p "$backup"
for i in $(seq 0 255); do mkdir -p "$backup/$(printf %02x "$i")"; done
sms=3d0d7e5fb2ce288813306e4d4636395e047a3d28
book=31bb7ba8914766d4ba40d6dfb6113c8b614be442
cp "$home/Library/Messages/chat.db" "$backup/3d/$sms"
sqlite3 "$backup/3d/$sms" "PRAGMA journal_mode=WAL;" >/dev/null
sqlite3 "$backup/31/$book" "
  CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT,
    Organization TEXT, Nickname TEXT);
  CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier INTEGER,
    label INTEGER, value TEXT);
  CREATE INDEX ABMultiValueRecordIDIndex ON ABMultiValue(record_id);"
offset=0
while IFS= read -r store; do
  sqlite3 "$backup/31/$book" "
    ATTACH '$store' AS mac;
    INSERT INTO ABPerson (ROWID, First, Last) SELECT Z_PK + $offset, ZFIRSTNAME, ZLASTNAME FROM mac.ZABCDRECORD;
    INSERT INTO ABMultiValue (record_id, property, identifier, value)
      SELECT ZOWNER + $offset, 3, 0, ZFULLNUMBER FROM mac.ZABCDPHONENUMBER;
    INSERT INTO ABMultiValue (record_id, property, identifier, value)
      SELECT ZOWNER + $offset, 4, 0, ZADDRESS FROM mac.ZABCDEMAILADDRESS;"
  offset=$(sqlite3 "$backup/31/$book" "SELECT COALESCE(MAX(ROWID), 0) FROM ABPerson")
done < <(find "$home/Library/Application Support/AddressBook" -name AddressBook-v22.abcddb | sort)
sqlite3 "$backup/Manifest.db" "
  CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);
  CREATE INDEX FilesDomainIdx ON Files(domain);
  CREATE INDEX FilesRelativePathIdx ON Files(relativePath);
  INSERT INTO Files VALUES ('$sms', 'HomeDomain', 'Library/SMS/sms.db', 1, NULL);
  INSERT INTO Files VALUES ('$book', 'HomeDomain', 'Library/AddressBook/AddressBook.sqlitedb', 1, NULL);"
plist() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>%s</dict></plist>\n' "$2" \
    | plistutil -i - -o "$backup/$1" "${@:3}"
}
plist Info.plist "<key>Device Name</key><string>$device</string><key>Last Backup Date</key><date>$when</date><key>Product Version</key><string>18.1</string>" -f xml
plist Manifest.plist '<key>IsEncrypted</key><false/><key>Version</key><string>10.0</string>' -f bin
plist Status.plist '<key>SnapshotState</key><string>finished</string><key>Version</key><string>3.3</string>' -f bin
