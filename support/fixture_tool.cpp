// chatbloomed-fixture: the support library's writers for scripts that are
// not C++ (the fuzz seed maker, the end-to-end fixtures).
//
//   chatbloomed-fixture typedstream TEXT   the archived body of TEXT, to stdout
//   chatbloomed-fixture paths HOME         {"messagesDb","contactsDir","contactsStore"} of a Mac home
//   chatbloomed-fixture backup HOME DIR [DEVICE_NAME] [LAST_BACKUP_ISO]
//       an iPhone backup in the empty or new folder DIR of the Messages
//       history in a Mac home, with every Contacts store of the home copied
//       into the iPhone's tables
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "sources/source.h"
#include "support/backup_fixture.h"
#include "support/typedstream_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace chatbloomed;

// Seconds since 2001 of "YYYY-MM-DDTHH:MM:SSZ".
std::optional<double> apple_seconds_of_iso(const std::string& text) {
  int year, month, day, hour, minute, second;
  char zone = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &zone) != 7 ||
      zone != 'Z') {
    return std::nullopt;
  }
  return static_cast<double>(fixture::apple_seconds_utc(year, month, day, hour, minute, second));
}

int write_backup(const fs::path& home, const fs::path& folder, const fixture::BackupDescription& description) {
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_empty(folder, ec)) {
    std::cerr << "chatbloomed-fixture: " << folder << " is not empty\n";
    return 1;
  }
  const sources::Source mac = sources::mac_home(home);
  // The Mac's Contacts stores, the top one and each account's, in path order.
  const fs::path store_name = fs::path(sources::mac_contacts_store(mac.contacts)).filename();
  std::vector<fs::path> stores;
  for (auto it = fs::recursive_directory_iterator(mac.contacts, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == store_name) stores.push_back(it->path());
  }
  std::sort(stores.begin(), stores.end());

  const fs::path iphone_contacts = fs::temp_directory_path() / ("chatbloomed-contacts-" + std::to_string(getpid()));
  fs::remove(iphone_contacts, ec);
  {
    fixture::IphoneContactsStore book(iphone_contacts);
    for (const fs::path& store : stores) {
      // Each store's cards follow the cards of the stores before it.
      book.exec(
          "CREATE TEMP TABLE IF NOT EXISTS before (cards INTEGER); DELETE FROM before;"
          "INSERT INTO before SELECT COALESCE(MAX(ROWID), 0) FROM ABPerson");
      book.run("ATTACH ?1 AS mac", {store.string()});
      book.exec(
          "INSERT INTO ABPerson (ROWID, First, Last) "
          "SELECT Z_PK + (SELECT cards FROM before), ZFIRSTNAME, ZLASTNAME FROM mac.ZABCDRECORD;"
          "INSERT INTO ABMultiValue (record_id, property, identifier, value) "
          "SELECT ZOWNER + (SELECT cards FROM before), 3, 0, ZFULLNUMBER FROM mac.ZABCDPHONENUMBER;"
          "INSERT INTO ABMultiValue (record_id, property, identifier, value) "
          "SELECT ZOWNER + (SELECT cards FROM before), 4, 0, ZADDRESS FROM mac.ZABCDEMAILADDRESS;");
      book.exec("DETACH mac");
    }
  }
  fixture::BackupFolder backup(folder, mac.messages_db, iphone_contacts, description);
  fs::remove(iphone_contacts, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && argc <= 6 && std::string_view(argv[1]) == "backup") {
    fixture::BackupDescription description;
    if (argc >= 5) description.device_name = argv[4];
    if (argc >= 6) {
      auto when = apple_seconds_of_iso(argv[5]);
      if (!when) {
        std::cerr << "chatbloomed-fixture: the last backup date is written 2026-12-01T12:00:00Z\n";
        return 2;
      }
      description.last_backup = *when;
    }
    try {
      return write_backup(argv[2], argv[3], description);
    } catch (const std::exception& e) {
      std::cerr << "chatbloomed-fixture: " << e.what() << '\n';
      return 1;
    }
  }
  if (argc == 3 && std::string_view(argv[1]) == "typedstream") {
    const std::string archive = support::typedstream(argv[2]);
    std::fwrite(archive.data(), 1, archive.size(), stdout);
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "paths") {
    const sources::Source home = sources::mac_home(argv[2]);
    std::cout << nlohmann::json{{"messagesDb", home.messages_db},
                                {"contactsDir", home.contacts},
                                {"contactsStore", sources::mac_contacts_store(home.contacts)}}
                     .dump()
              << '\n';
    return 0;
  }
  std::cerr << "usage: chatbloomed-fixture typedstream TEXT | paths HOME | backup HOME DIR [DEVICE_NAME] [ISO_DATE]\n";
  return 2;
}
