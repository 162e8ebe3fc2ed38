#include "demo_history.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/messages_time.h"
#include "demo_build_db.h"
#include "demo_model.h"
#include "demo_random.h"
#include "demo_text.h"

namespace chatbloomed::demo {

// The Messages schema, embedded at build time from tools/messages-schema.sql.
extern const std::string_view kMessagesSchema;

namespace {
namespace fs = std::filesystem;

// Bump whenever the same options would give different stores, so that
// cached histories are made again.
constexpr int kGeneratorVersion = 1;
constexpr std::string_view kMarkerFile = ".chatbloomed-demo-home";

// ---------------------------------------------------------------------------
// Writing the stores.

struct Seeds {
  std::uint64_t body, guid, shape;
  explicit Seeds(std::uint64_t seed) : body(mix64(seed ^ 0xB0D1)), guid(mix64(seed ^ 0x6017)), shape(mix64(seed ^ 0x5A4E)) {}
  std::uint64_t body_seed(std::uint32_t origin) const { return mix64(body + origin); }
  std::string message_guid(std::uint32_t origin) const {
    return uuid(mix64(guid + 2ull * origin), mix64(guid + 2ull * origin + 1));
  }
  // Real-shape stores keep some bodies only in attributedBody.
  bool body_only_archived(std::uint32_t origin) const { return mix64(shape + origin) % 100 < 45; }
};

std::int64_t later(std::int64_t date, std::int64_t seconds) {
  return date <= base::kNanosecondScale ? date + seconds : date + seconds * base::kNanosPerSecond;
}

void write_messages(const fs::path& path, Model& model, const std::vector<Draft>& drafts, const DemoOptions& options) {
  BuildDb db(path);
  SchemaParts schema = split_schema(kMessagesSchema);
  db.exec("BEGIN");
  for (const std::string& sql : schema.tables) db.exec(sql);

  const auto& handles = model.handles();
  {
    Insert insert(db.get(), "INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id) VALUES (?1, ?2, 'us', ?3, ?4)");
    for (std::size_t i = 0; i < handles.size(); ++i) {
      const Handle& h = handles[i];
      insert.integer(1, static_cast<std::int64_t>(i + 1)).text(2, h.id).text(3, h.service);
      // Phone handles keep the number as first seen, without the +1.
      if (h.id.rfind("+1", 0) == 0) {
        insert.text(4, std::string_view(h.id).substr(2));
      } else {
        insert.null(4);
      }
      insert.run();
    }
  }

  const auto& chats = model.chats();
  {
    Insert insert(db.get(),
                  "INSERT INTO chat (ROWID, guid, style, state, account_id, chat_identifier, service_name, room_name, "
                  "account_login, display_name, group_id, original_group_id, successful_query) "
                  "VALUES (?1, ?2, ?3, 3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, 1)");
    Insert member(db.get(), "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)");
    std::string account_id = uuid(model.random());
    for (std::size_t i = 0; i < chats.size(); ++i) {
      const Chat& c = chats[i];
      const auto rowid = static_cast<std::int64_t>(i + 1);
      std::string login = c.service == "SMS" ? "P:" + model.my_phone() : "E:" + model.my_email();
      insert.integer(1, rowid).text(2, c.guid).integer(3, c.group ? 43 : 45).text(4, account_id).text(5, c.identifier);
      insert.text(6, c.service).text_or_null(7, c.room_name).text(8, login);
      // Unnamed groups keep an empty name; 1:1 chats have none at all.
      if (c.group) {
        insert.text(9, c.display_name);
      } else {
        insert.null(9);
      }
      insert.text_or_null(10, c.group_id).run();
      for (int h : c.handles) member.integer(1, rowid).integer(2, h + 1).run();
    }
  }

  {
    Insert message(db.get(),
                   "INSERT INTO message (ROWID, guid, text, handle_id, service, account, account_guid, date, date_read, "
                   "date_delivered, is_delivered, is_finished, is_from_me, is_read, is_sent, cache_roomnames, "
                   "destination_caller_id, associated_message_guid, associated_message_type, attributedBody, "
                   "cache_has_attachments, version, part_count) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1, 1, ?11, ?12, ?11, ?13, ?14, ?15, ?16, ?17, ?18, "
                   "10, 1)");
    Insert join(db.get(), "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)");
    const Seeds seeds(options.seed);
    const std::string imessage_account = "E:" + model.my_email(), sms_account = "P:" + model.my_phone();
    const std::string imessage_guid = uuid(model.random()), sms_guid = uuid(model.random());
    std::string body, quoted, archive, guid, target_guid;
    Random timing(mix64(options.seed ^ 0x7133));

    for (std::size_t i = 0; i < drafts.size(); ++i) {
      const Draft& d = drafts[i];
      const Chat& chat = chats[static_cast<std::size_t>(d.chat - 1)];
      const bool sms = chat.service == "SMS";
      const auto rowid = static_cast<std::int64_t>(i + 1);
      guid = seeds.message_guid(d.origin);

      bool text_in_column = true;
      if (d.tapback != 0) {
        make_body(seeds.body_seed(d.target), d.kind, quoted);
        make_tapback_text(d.tapback, d.kind, quoted, body);
        target_guid = "p:0/" + seeds.message_guid(d.target);
      } else {
        make_body(seeds.body_seed(d.origin), d.kind, body);
        text_in_column = !(options.real_shape && seeds.body_only_archived(d.origin));
      }

      message.integer(1, rowid).text(2, guid);
      if (text_in_column) {
        message.text(3, body);
      } else {
        message.null(3);
      }
      message.integer(4, d.handle).text(5, chat.service);
      message.text(6, sms ? sms_account : imessage_account).text(7, sms ? sms_guid : imessage_guid);
      message.integer(8, d.date);
      if (d.from_me) {
        message.integer(9, 0).integer(10, later(d.date, timing.between(1, 8)));
      } else {
        message.integer(9, later(d.date, timing.between(2, 3600))).integer(10, 0);
      }
      message.integer(11, d.from_me).integer(12, d.from_me ? 0 : 1);
      message.text_or_null(13, chat.room_name);
      message.text(14, sms ? model.my_phone() : model.my_email());
      if (d.tapback != 0) {
        message.text(15, target_guid).integer(16, d.tapback);
      } else {
        message.null(15).integer(16, 0);
      }
      if (options.real_shape) {
        make_typedstream(body, archive);
        message.blob(17, archive);
      } else {
        message.null(17);
      }
      message.integer(18, d.tapback == 0 && d.kind == BodyKind::attachment ? 1 : 0);
      message.run();
      join.integer(1, d.chat).integer(2, rowid).integer(3, d.date).run();
    }
  }

  for (const std::string& sql : schema.indexes) db.exec(sql);
  for (const std::string& sql : schema.triggers) db.exec(sql);
  // Real stores carry planner statistics; queries should plan as they do there.
  db.exec("ANALYZE");
  db.exec("COMMIT");
  db.finish();
}

// A phone number as someone might type it into a card. A few keep the
// country code without its plus sign, as people do.
std::string typed_phone(const std::string& e164, Random& random) {
  const std::string area = e164.substr(2, 3), exchange = e164.substr(5, 3), line = e164.substr(8, 4);
  switch (random.below(25)) {
    case 0: case 1: case 2: case 3: case 4: return "(" + area + ") " + exchange + "-" + line;
    case 5: case 6: case 7: return area + "-" + exchange + "-" + line;
    case 8: case 9: case 10: return "+1 (" + area + ") " + exchange + "-" + line;
    case 11: case 12: return "+1 " + area + "-" + exchange + "-" + line;
    case 13: case 14: return area + "." + exchange + "." + line;
    case 15: case 16: return area + " " + exchange + " " + line;
    case 17: case 18: case 19: return e164;
    case 20: return "1 " + area + " " + exchange + " " + line;
    default: return area + exchange + line;
  }
}

std::string typed_email(const std::string& address, Random& random) {
  if (!random.chance(0.2)) return address;
  // Some people type addresses with capitals; the handle is lower case.
  std::string typed = address;
  bool start = true;
  for (char& c : typed) {
    if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    start = c == '.' || c == '@';
  }
  return typed;
}

struct Card {
  std::string given, family, company;
  std::vector<std::string> phones, emails;
};

std::int64_t write_contacts(const fs::path& path, const std::vector<Card>& cards) {
  BuildDb db(path);
  db.exec(
      "BEGIN;"
      "CREATE TABLE ZABCDRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFIRSTNAME VARCHAR, "
      "ZLASTNAME VARCHAR, ZORGANIZATION VARCHAR, ZNICKNAME VARCHAR, ZUNIQUEID VARCHAR);"
      "CREATE TABLE ZABCDPHONENUMBER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZOWNER INTEGER, "
      "ZORDERINGINDEX INTEGER, ZFULLNUMBER VARCHAR, ZLABEL VARCHAR);"
      "CREATE TABLE ZABCDEMAILADDRESS (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZOWNER INTEGER, "
      "ZORDERINGINDEX INTEGER, ZADDRESS VARCHAR, ZADDRESSNORMALIZED VARCHAR, ZLABEL VARCHAR);"
      "CREATE INDEX ZABCDPHONENUMBER_ZOWNER_INDEX ON ZABCDPHONENUMBER (ZOWNER);"
      "CREATE INDEX ZABCDEMAILADDRESS_ZOWNER_INDEX ON ZABCDEMAILADDRESS (ZOWNER);");
  Insert record(db.get(),
                "INSERT INTO ZABCDRECORD (Z_PK, Z_ENT, Z_OPT, ZFIRSTNAME, ZLASTNAME, ZORGANIZATION, ZUNIQUEID) "
                "VALUES (?1, 22, 1, ?2, ?3, ?4, ?5)");
  Insert phone(db.get(),
               "INSERT INTO ZABCDPHONENUMBER (Z_ENT, Z_OPT, ZOWNER, ZORDERINGINDEX, ZFULLNUMBER, ZLABEL) "
               "VALUES (17, 1, ?1, ?2, ?3, ?4)");
  Insert email(db.get(),
               "INSERT INTO ZABCDEMAILADDRESS (Z_ENT, Z_OPT, ZOWNER, ZORDERINGINDEX, ZADDRESS, ZADDRESSNORMALIZED, ZLABEL) "
               "VALUES (9, 1, ?1, ?2, ?3, lower(?3), ?4)");
  std::int64_t pk = 0;
  for (const Card& card : cards) {
    ++pk;
    record.integer(1, pk).text_or_null(2, card.given).text_or_null(3, card.family).text_or_null(4, card.company);
    record.text(5, uuid(mix64(static_cast<std::uint64_t>(pk)), mix64(~static_cast<std::uint64_t>(pk))) + ":ABPerson").run();
    for (std::size_t i = 0; i < card.phones.size(); ++i) {
      phone.integer(1, pk).integer(2, static_cast<std::int64_t>(i)).text(3, card.phones[i]);
      phone.text(4, i == 0 ? "_$!<Mobile>!$_" : "_$!<Home>!$_").run();
    }
    for (std::size_t i = 0; i < card.emails.size(); ++i) {
      email.integer(1, pk).integer(2, static_cast<std::int64_t>(i)).text(3, card.emails[i]);
      email.text(4, i == 0 ? "_$!<Home>!$_" : "_$!<Work>!$_").run();
    }
  }
  db.exec("COMMIT");
  db.finish();
  return pk;
}

std::vector<Card> make_cards(Model& model) {
  Random& random = model.random();
  std::vector<Card> cards;
  for (const Person& p : model.people()) {
    if (p.card == CardKind::none) continue;
    Card card;
    if (p.card == CardKind::company) {
      card.company = p.company;
    } else {
      card.given = p.given;
      if (p.card == CardKind::full) card.family = p.family;
    }
    if (!p.phone.empty()) card.phones.push_back(typed_phone(p.phone, random));
    if (!p.email.empty()) card.emails.push_back(typed_email(p.email, random));
    // Cards often hold more than the handle the person texts from.
    if (random.chance(0.2)) card.phones.push_back(typed_phone(model.fresh_phone(), random));
    cards.push_back(std::move(card));
  }
  // People the user never texts are in Contacts too.
  const std::size_t extra = cards.size() / 3;
  for (std::size_t i = 0; i < extra; ++i) {
    Card card;
    card.given = std::string(given_name(random.below(given_name_count())));
    card.family = std::string(family_name(random.below(family_name_count())));
    card.phones.push_back(typed_phone(model.fresh_phone(), random));
    cards.push_back(std::move(card));
  }
  return cards;
}

void remove_store(const fs::path& db) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(fs::path(db.string() + suffix), ec);
}

std::string read_marker(const fs::path& home) {
  std::ifstream in(home / kMarkerFile);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::string demo_marker(const DemoOptions& o) {
  std::ostringstream line;
  line << "chatbloomed-demo-home v" << kGeneratorVersion << " messages=" << o.messages << " seed=" << o.seed
       << " years=" << o.years << " year=" << o.year << " real-shape=" << (o.real_shape ? 1 : 0);
  return line.str();
}

bool demo_home_is_current(const DemoOptions& options) {
  std::error_code ec;
  return read_marker(options.home) == demo_marker(options) &&
         fs::exists(options.home / "Library/Messages/chat.db", ec);
}

base::Result<DemoSummary> write_demo_home(const DemoOptions& options) {
  using R = base::Result<DemoSummary>;
  if (options.messages < 1 || options.messages > 100'000'000) return R::failure("--messages must be 1 to 100000000");
  if (options.years < 1 || options.years > 40) return R::failure("--years must be 1 to 40");
  if (options.year > 9999 || options.year - options.years + 1 < 2001) {
    return R::failure("the history must lie between 2001 and 9999");
  }

  const fs::path messages_dir = options.home / "Library/Messages";
  const fs::path contacts_dir = options.home / "Library/Application Support/AddressBook";
  const fs::path messages_db = messages_dir / "chat.db";
  std::error_code ec;
  const bool ours = read_marker(options.home).rfind("chatbloomed-demo-home ", 0) == 0;
  if (!ours && (fs::exists(messages_db, ec) || fs::exists(contacts_dir, ec))) {
    return R::failure(options.home.string() +
                      " already holds Messages or Contacts data that is not a demo history; refusing to replace it");
  }

  const fs::path building = messages_dir / ("chat.db.building-" + std::to_string(getpid()));
  const fs::path building_cards = contacts_dir / "AddressBook-v22.abcddb.building";
  try {
    fs::remove(options.home / kMarkerFile);
    remove_store(messages_db);
    fs::remove_all(contacts_dir);
    fs::create_directories(messages_dir);

    Model model(options);
    std::vector<Draft> drafts;
    model.generate(drafts);

    DemoSummary summary;
    summary.messages_db = messages_db;
    remove_store(building);
    write_messages(building, model, drafts, options);
    fs::rename(building, messages_db);

    // One account under Sources holds the cards; the top-level "On My Mac"
    // store holds a few of the same cards, as it often does.
    std::vector<Card> cards = make_cards(model);
    Random& random = model.random();
    const std::string source = uuid(random);
    const fs::path source_dir = contacts_dir / "Sources" / source;
    fs::create_directories(source_dir);
    summary.cards = write_contacts(building_cards, cards);
    summary.contacts_db = source_dir / "AddressBook-v22.abcddb";
    fs::rename(building_cards, summary.contacts_db);
    std::vector<Card> local(cards.begin(), cards.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, cards.size())));
    write_contacts(building_cards, local);
    fs::rename(building_cards, contacts_dir / "AddressBook-v22.abcddb");

    summary.messages = static_cast<std::int64_t>(drafts.size());
    const std::int64_t from = year_start(options.year), to = year_start(options.year + 1);
    for (const Draft& d : drafts) {
      std::int64_t s = base::apple_date_seconds(d.date);
      summary.messages_in_year += s >= from && s < to;
    }
    summary.handles = static_cast<std::int64_t>(model.handles().size());
    summary.chats = static_cast<std::int64_t>(model.chats().size());
    for (const Chat& c : model.chats()) summary.group_chats += c.group;

    std::ofstream(options.home / kMarkerFile) << demo_marker(options) << '\n';
    return summary;
  } catch (const std::exception& e) {
    remove_store(building);
    fs::remove(building_cards, ec);
    return R::failure(e.what());
  }
}

}  // namespace chatbloomed::demo
