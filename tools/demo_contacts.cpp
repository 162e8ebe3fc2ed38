/*
 * Turns the demo model's people into Contacts cards and writes them as an AddressBook-shaped
 * SQLite store. make_cards gives a card to each person whose card kind is not none, rewrites their
 * number and address the way people type them, and adds strangers the user never texts.
 * write_contacts then writes each card as a record row with phone and e-mail rows that point back
 * to it. Every random choice comes from the model's single generator, in a fixed order, so the
 * same model gives the same cards.
 */
#include "demo_contacts.h"

#include "support/sqlite_file.h"

namespace chatbloomed::demo {
namespace {

// A phone number as someone might type it into a card. A few keep the
// country code without its plus sign, as people do.
std::string typed_phone(const std::string& e164, Random& random) {
  // Assumes a "+1" number of ten digits: "+15550100001" gives area "555", exchange "010" and line
  // "0001".
  const std::string area = e164.substr(2, 3), exchange = e164.substr(5, 3), line = e164.substr(8, 4);
  // Weights out of 25 draws: 5 bracketed, 3 dashed, 3 "+1 (...)", 2 each for "+1 ...-", dotted and
  // spaced, 3 the stored form, 1 "1 ..." without plus, and the rest bare digits.
  switch (random.below(25)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      return "(" + area + ") " + exchange + "-" + line;
    case 5:
    case 6:
    case 7:
      return area + "-" + exchange + "-" + line;
    case 8:
    case 9:
    case 10:
      return "+1 (" + area + ") " + exchange + "-" + line;
    case 11:
    case 12:
      return "+1 " + area + "-" + exchange + "-" + line;
    case 13:
    case 14:
      return area + "." + exchange + "." + line;
    case 15:
    case 16:
      return area + " " + exchange + " " + line;
    case 17:
    case 18:
    case 19:
      return e164;
    case 20:
      return "1 " + area + " " + exchange + " " + line;
    default:
      return area + exchange + line;
  }
}

// Four addresses in five are returned untouched.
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

}  // namespace

// Writes everything in one transaction. Cards get primary keys 1, 2, 3, ... in order, and each
// phone and e-mail row carries its card's key as its owner and its position on the card as its
// ordering index.
std::int64_t write_contacts(const std::filesystem::path& path, const std::vector<Card>& cards) {
  support::SqliteFile db(path, support::Build::bulk);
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
  support::Insert record(
      db.handle(),
      "INSERT INTO ZABCDRECORD (Z_PK, Z_ENT, Z_OPT, ZFIRSTNAME, ZLASTNAME, ZORGANIZATION, ZUNIQUEID) "
      "VALUES (?1, 22, 1, ?2, ?3, ?4, ?5)");
  support::Insert phone(db.handle(),
                        "INSERT INTO ZABCDPHONENUMBER (Z_ENT, Z_OPT, ZOWNER, ZORDERINGINDEX, ZFULLNUMBER, ZLABEL) "
                        "VALUES (17, 1, ?1, ?2, ?3, ?4)");
  // The normalized address is lower(?3), so SQLite fills it in from the typed address bound to the
  // same parameter.
  support::Insert email(
      db.handle(),
      "INSERT INTO ZABCDEMAILADDRESS (Z_ENT, Z_OPT, ZOWNER, ZORDERINGINDEX, ZADDRESS, ZADDRESSNORMALIZED, ZLABEL) "
      "VALUES (9, 1, ?1, ?2, ?3, lower(?3), ?4)");
  // Ends as the number of cards written, which is what the function returns.
  std::int64_t pk = 0;
  for (const Card& card : cards) {
    ++pk;
    record.integer(1, pk).text_or_null(2, card.given).text_or_null(3, card.family).text_or_null(4, card.company);
    // The unique id comes only from the key, so the card in the same position always gets the same
    // id.
    record.text(5, uuid(mix64(static_cast<std::uint64_t>(pk)), mix64(~static_cast<std::uint64_t>(pk))) + ":ABPerson")
        .run();
    for (std::size_t i = 0; i < card.phones.size(); ++i) {
      // Phone and e-mail rows bind no Z_PK, so SQLite numbers them itself.
      phone.integer(1, pk).integer(2, static_cast<std::int64_t>(i)).text(3, card.phones[i]);
      // The first number is labelled Mobile and any later one Home; for addresses below, the first
      // is Home and the rest Work.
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

// Company cards carry only the company. Other cards carry the given name, and the family name as
// well when the kind is full.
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
  // People the user never texts are in Contacts too; a wide history fills
  // its Contacts up to its full count with them.
  const bool wide = model.options().wide;
  // Truncating first keeps cards.size() at or below kWideCards, so the subtraction below cannot
  // wrap: 12,000 cards get 8,000 strangers.
  if (wide && cards.size() > kWideCards) cards.resize(kWideCards);
  // Otherwise a third as many strangers are added: 300 cards gain 100.
  const std::size_t extra = wide ? kWideCards - cards.size() : cards.size() / 3;
  for (std::size_t i = 0; i < extra; ++i) {
    Card card;
    card.given = std::string(given_name(random.below(given_name_count())));
    card.family = std::string(family_name(random.below(family_name_count())));
    // Strangers get a name and one fresh number, and no e-mail.
    card.phones.push_back(typed_phone(model.fresh_phone(), random));
    cards.push_back(std::move(card));
  }
  return cards;
}

}  // namespace chatbloomed::demo
