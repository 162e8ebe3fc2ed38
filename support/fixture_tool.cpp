// chatbloomed-fixture: the support library's writers for scripts that are
// not C++ (the fuzz seed maker, the end-to-end fixtures).
//
//   chatbloomed-fixture typedstream TEXT   the archived body of TEXT, to stdout
//   chatbloomed-fixture paths HOME         {"messagesDb","contactsDir","contactsStore"} of a Mac home
//   chatbloomed-fixture messages HOME < {"handles","chats","messages","bulk"}
//   chatbloomed-fixture contacts HOME < [{"first","last","phones","emails"}]
//       a small Messages store or the top Contacts store of a Mac home, as
//       the end-to-end tests describe them in JSON (dates as numbers or
//       decimal strings; "bulk" is SQL run after the rows)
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

fixture::Value text_or_null(const nlohmann::json& value) {
  return value.is_string() ? fixture::Value(value.get<std::string>()) : fixture::Value(nullptr);
}

std::int64_t integer(const nlohmann::json& value) {
  return value.is_string() ? std::stoll(value.get<std::string>()) : value.get<std::int64_t>();
}

// handles: [id]; chats: [{identifier, name, handles: [1-based]}];
// messages: [{handle (1-based, 0 for none), fromMe, date, text, chat}].
void write_messages(const fs::path& home, const nlohmann::json& layout) {
  fixture::MessagesStore store(sources::mac_home(home).messages_db, fixture::JoinIndexes::none);
  store.exec("BEGIN");
  for (const auto& id : layout.value("handles", nlohmann::json::array())) store.add_handle(id.get<std::string>());
  std::int64_t number = 0;
  for (const auto& chat : layout.value("chats", nlohmann::json::array())) {
    ++number;
    const std::int64_t rowid =
        store.add_chat(chat.at("identifier").get<std::string>(), text_or_null(chat.value("name", nlohmann::json())),
                       "group-" + std::to_string(number));
    for (const auto& handle : chat.at("handles")) store.join_handle(rowid, integer(handle));
  }
  for (const auto& m : layout.value("messages", nlohmann::json::array())) {
    const std::int64_t rowid =
        store.add_message({text_or_null(m.value("text", nlohmann::json())), integer(m.at("handle")),
                           std::int64_t{m.value("fromMe", false) ? 1 : 0}, integer(m.at("date"))});
    if (m.contains("chat") && !m["chat"].is_null()) store.join_message(integer(m["chat"]), rowid);
  }
  const std::string bulk = layout.value("bulk", std::string());
  if (!bulk.empty()) store.exec(bulk);
  store.exec("COMMIT");
}

// [{first, last, phones: [], emails: []}]
void write_contacts(const fs::path& home, const nlohmann::json& cards) {
  fixture::ContactsStore store(sources::mac_contacts_store(sources::mac_home(home).contacts));
  store.exec("BEGIN");
  for (const auto& card : cards) {
    const std::int64_t owner = store.add_card(text_or_null(card.value("first", nlohmann::json())),
                                              text_or_null(card.value("last", nlohmann::json())));
    for (const auto& phone : card.value("phones", nlohmann::json::array()))
      store.add_phone(owner, phone.get<std::string>());
    for (const auto& email : card.value("emails", nlohmann::json::array()))
      store.add_email(owner, email.get<std::string>());
  }
  store.exec("COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::string_view(argv[1]) == "messages" || std::string_view(argv[1]) == "contacts")) {
    try {
      const nlohmann::json layout = nlohmann::json::parse(std::cin);
      if (std::string_view(argv[1]) == "messages") {
        write_messages(argv[2], layout);
      } else {
        write_contacts(argv[2], layout);
      }
      return 0;
    } catch (const std::exception& e) {
      std::cerr << "chatbloomed-fixture: " << e.what() << '\n';
      return 1;
    }
  }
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
  std::cerr << "usage: chatbloomed-fixture typedstream TEXT | paths HOME | messages HOME | contacts HOME | backup HOME "
               "DIR [DEVICE_NAME] [ISO_DATE]\n";
  return 2;
}
