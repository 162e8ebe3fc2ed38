// The people, their handles and conversations of a demo history.
#include "demo_model.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace chatbloomed::demo {
namespace {

// Area codes for fictional numbers: +1 <area> 555-01xx is reserved for fiction.
constexpr int kAreaCodes[] = {212, 213, 305, 310, 312, 404, 415, 503, 512, 602, 617, 646, 702, 713, 718,
                              720, 773, 786, 818, 917, 206, 303, 408, 469, 510, 619, 650, 704, 801, 919};
// Their numbers run out near 3,000 people; bigger histories draw from every
// other area code of the plan too (N, then any digit but 9, then not 11).
constexpr std::size_t kUsualNumbers = std::size(kAreaCodes) * 100;
constexpr bool is_usual_area_code(int code) {
  for (int usual : kAreaCodes) {
    if (usual == code) return true;
  }
  return false;
}
constexpr std::size_t kMoreAreaCodeCount = [] {
  std::size_t k = 0;
  for (int code = 200; code < 1000; ++code) {
    if ((code / 10) % 10 != 9 && code % 100 != 11 && !is_usual_area_code(code)) ++k;
  }
  return k;
}();
constexpr std::array<int, kMoreAreaCodeCount> kMoreAreaCodes = [] {
  std::array<int, kMoreAreaCodeCount> codes{};
  std::size_t k = 0;
  for (int code = 200; code < 1000; ++code) {
    if ((code / 10) % 10 != 9 && code % 100 != 11 && !is_usual_area_code(code)) codes[k++] = code;
  }
  return codes;
}();
constexpr std::string_view kMailDomains[] = {"example.com", "example.org", "example.net", "mail.example.com"};

std::string ascii_fold(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kFolds[] = {
      {"á", 'a'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'}, {"ü", 'u'}, {"ö", 'o'}, {"ë", 'e'}, {"ñ", 'n'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
      ++i;
      continue;
    }
    bool folded = false;
    for (auto [from, to] : kFolds) {
      if (text.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        folded = true;
        break;
      }
    }
    if (!folded) ++i;
  }
  return out;
}

}  // namespace

std::string uuid(std::uint64_t a, std::uint64_t b) {
  char text[37];
  std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", static_cast<unsigned long long>(a >> 32),
                static_cast<unsigned long long>((a >> 16) & 0xFFFF), static_cast<unsigned long long>(a & 0xFFFF),
                static_cast<unsigned long long>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

std::string uuid(Random& random) {
  std::uint64_t a = random.next();
  return uuid(a, random.next());
}
// A fictional number not yet used: +1, an area code, 555-01xx.
std::string Model::fresh_phone() {
  for (;;) {
    if (m_used_numbers.size() >= kUsualNumbers * 4 / 5) {
      auto index = static_cast<int>(m_random.below(kMoreAreaCodes.size() * 100));
      if (!m_used_numbers.insert(static_cast<int>(kUsualNumbers) + index).second) continue;
      char text[16];
      std::snprintf(text, sizeof text, "+1%d55501%02d", kMoreAreaCodes[static_cast<std::size_t>(index / 100)],
                    index % 100);
      return text;
    }
    auto index = static_cast<int>(m_random.below(std::size(kAreaCodes) * 100));
    if (!m_used_numbers.insert(index).second) continue;
    char text[16];
    std::snprintf(text, sizeof text, "+1%d55501%02d", kAreaCodes[index / 100], index % 100);
    return text;
  }
}

std::string Model::fresh_email(const Person& person) {
  std::string given = ascii_fold(person.given), family = ascii_fold(person.family);
  if (given.empty()) given = "friend";
  for (int attempt = 0;; ++attempt) {
    std::string local;
    switch (m_random.below(4)) {
      case 0:
        local = given + "." + family;
        break;
      case 1:
        local = given + family + std::to_string(m_random.between(1, 99));
        break;
      case 2:
        local = given.substr(0, 1) + family;
        break;
      default:
        local = given + "_" + std::to_string(m_random.between(1970, 2005));
        break;
    }
    if (attempt > 3) local += std::to_string(attempt);
    std::string address = local + "@" + std::string(kMailDomains[m_random.below(std::size(kMailDomains))]);
    if (m_used_emails.insert(address).second) return address;
  }
}

void Model::make_people() {
  const std::int64_t n = m_options.messages;
  const int people = m_options.wide ? 20'000 : static_cast<int>(std::clamp<std::int64_t>(n / 25, 12, 320));
  const int last = m_options.year;
  m_my_phone = fresh_phone();
  m_my_email = "me@example.com";

  for (int rank = 0; rank < people; ++rank) {
    Person p;
    p.given = std::string(given_name(m_random.below(given_name_count())));
    p.family = std::string(family_name(m_random.below(family_name_count())));
    p.weight = 1.0 / (rank + 1);
    p.my_share = 0.35 + 0.3 * m_random.unit();
    // The closest people are there every year; the others come and go.
    if (rank < 12) {
      p.first_year =
          rank == 0 ? m_first_year + static_cast<int>(m_random.below((m_options.years + 1) / 2)) : m_first_year;
      p.last_year = last;
    } else {
      p.first_year = m_first_year + static_cast<int>(m_random.below(m_options.years));
      p.last_year =
          m_random.chance(0.55) ? last : p.first_year + static_cast<int>(m_random.below(last - p.first_year + 1));
    }
    if (rank == 2) {
      p.given = "Mom";
      p.card = CardKind::given_only;
    } else if (rank == 5) {
      p.given = "Dad";
      p.card = CardKind::given_only;
    } else if (rank >= 20 && m_random.chance(0.12)) {
      p.card = CardKind::none;  // a number that is not in Contacts
    } else if (rank >= 20 && m_random.chance(0.05)) {
      p.given = p.family = "";
      static constexpr std::string_view kCompanies[] = {"Bright Smile Dental", "Corner Pizza", "City Plumbing",
                                                        "Paws Vet Clinic", "Sunrise Yoga"};
      p.company = std::string(kCompanies[m_random.below(std::size(kCompanies))]);
      p.card = CardKind::company;
    } else if (m_random.chance(0.04)) {
      p.card = CardKind::given_only;
    }

    double way = m_random.unit();
    bool phone = way < 0.9, email = way >= 0.8;  // a tenth e-mail only, a tenth both
    if (p.card == CardKind::company) {
      phone = true;
      email = false;
    }
    if (phone) p.phone = fresh_phone();
    if (email) p.email = fresh_email(p);
    // People on phones without iMessage text over SMS.
    const bool sms_only = phone && !email && m_random.chance(0.12);
    if (phone) {
      p.handle = add_handle(p.phone, sms_only ? "SMS" : "iMessage");
      if (email) p.second_handle = add_handle(p.email, "iMessage");
      if (m_options.plain) {
        if (!email && !sms_only && m_random.chance(0.06)) p.second_handle = add_handle(p.phone, "SMS");
      } else if (!sms_only && m_random.chance(0.4)) {
        // Messages keeps one handle per address and service: a friend whose
        // texts fell back to SMS now and then has two.
        p.sms_handle = add_handle(p.phone, "SMS");
      }
    } else {
      p.handle = add_handle(p.email, "iMessage");
    }
    m_people.push_back(std::move(p));
  }

  // An old friend the user once wrote with every day, and then not at all.
  if (m_options.huge_conversation > 0) {
    Person p;
    p.given = std::string(given_name(m_random.below(given_name_count())));
    p.family = std::string(family_name(m_random.below(family_name_count())));
    p.my_share = 0.5;
    p.first_year = p.last_year = m_first_year;
    p.phone = fresh_phone();
    p.handle = add_handle(p.phone, "iMessage");
    p.fixed_count = m_options.huge_conversation;
    m_people.push_back(std::move(p));
  }

  // Short numbers that send codes and notices and never get an answer.
  if (n >= 400) {
    static constexpr std::string_view kShortCodes[] = {"262966", "72975", "32665"};
    for (auto code : kShortCodes) {
      Person p;
      p.card = CardKind::none;
      p.short_code = true;
      p.first_year = m_first_year;
      p.last_year = last;
      p.handle = add_handle(std::string(code), "SMS");
      m_people.push_back(std::move(p));
    }
    // And a stranger the junk filter caught.
    if (!m_options.plain) {
      Person p;
      p.card = CardKind::none;
      p.short_code = p.junk = true;
      p.first_year = m_first_year;
      p.last_year = last;
      p.handle = add_handle(fresh_phone(), "SMS");
      m_people.push_back(std::move(p));
    }
  }
}

void Model::make_one_to_one_chats() {
  // Current Macs give every conversation a group_id, one-to-one included.
  const bool group_ids = m_options.group_ids_everywhere || !m_options.plain;
  auto add_chat = [&](int handle) {
    Chat chat;
    chat.identifier = m_handles[handle].id;
    chat.service = m_handles[handle].service;
    chat.guid = chat.service + ";-;" + chat.identifier;
    chat.handles = {handle};
    if (group_ids) chat.group_id = uuid(m_random);
    m_chats.push_back(std::move(chat));
    return static_cast<int>(m_chats.size()) - 1;
  };
  for (const Person& p : m_people) {
    Conversation c;
    c.handles = {p.handle};
    c.voices = {1.0};
    c.my_share = p.my_share;
    c.first_year = p.first_year;
    c.last_year = p.last_year;
    c.chat = add_chat(p.handle);
    c.receive_only = p.short_code;
    if (p.short_code) c.incoming = p.junk ? BodyKind::junk : BodyKind::one_time_code;
    // Codes come from senders Messages does not know; the junk filter keeps
    // the spammer's chat out of sight.
    if (p.short_code && !m_options.plain) m_chats[c.chat].filtered = p.junk ? 2 : 1;
    // Of a friend on two services, most texts go over iMessage; the SMS
    // handle often has a chat of its own.
    const bool sms_chat = p.sms_handle >= 0 && m_random.chance(0.75);
    c.weight = p.short_code ? 1.0 : p.weight * (p.second_handle >= 0 ? 0.75 : 1.0) * (sms_chat ? 0.8 : 1.0);
    if (p.fixed_count > 0) make_quiet(c, p.fixed_count);
    (p.short_code ? m_short_codes : m_one_to_one).push_back(c);
    if (p.second_handle >= 0) {
      c.handles = {p.second_handle};
      c.chat = add_chat(p.second_handle);
      c.weight = p.weight * 0.25;
      m_one_to_one.push_back(c);
    }
    if (sms_chat) {
      c.handles = {p.sms_handle};
      c.chat = add_chat(p.sms_handle);
      c.weight = p.weight * 0.2;
      m_one_to_one.push_back(c);
    }
  }
}

void Model::make_quiet(Conversation& c, std::int64_t count) {
  c.fixed_count = count;
  // Quiet for well over 90 days before the busy year starts, when the
  // history reaches back far enough.
  const std::int64_t timeline_start = year_start(m_first_year);
  c.fixed_end = year_start(m_options.year) - m_random.between(200, 400) * kDay;
  c.fixed_end = std::max(c.fixed_end, timeline_start + 60 * kDay);
  c.fixed_start = std::max(timeline_start, c.fixed_end - 3 * 365 * kDay);
}

void Model::make_groups() {
  const int last = m_options.year;
  const int people = static_cast<int>(m_people.size()) - static_cast<int>(m_short_codes.size());
  std::vector<double> weights;
  for (int i = 0; i < people; ++i) weights.push_back(m_people[i].weight);
  const WeightedPicker picker(weights);

  auto add_group = [&](std::string_view name, std::vector<int> members, double weight, int first, int last_year,
                       double my_share) {
    Chat chat;
    chat.service = "iMessage";
    // Groups made on recent macOS have 32-hex identifiers and "any" guids.
    if (!m_options.plain && m_groups.size() % 3 == 2) {
      chat.identifier = hex_identifier();
      chat.guid = "any;+;" + chat.identifier;
    } else {
      chat.identifier = chat_identifier();
      chat.guid = "iMessage;+;" + chat.identifier;
    }
    chat.room_name = chat.identifier;
    chat.group_id = uuid(m_random);
    chat.display_name = std::string(name);
    chat.group = true;
    Conversation c;
    for (int person : members) {
      chat.handles.push_back(m_people[person].handle);
      c.handles.push_back(m_people[person].handle);
      c.voices.push_back(0.3 + m_random.unit());
    }
    m_chats.push_back(std::move(chat));
    c.chat = static_cast<int>(m_chats.size()) - 1;
    c.weight = weight;
    c.first_year = std::max(first, m_first_year);
    c.last_year = last_year;
    c.my_share = my_share;
    m_groups.push_back(std::move(c));
  };
  auto members = [&](int count, std::vector<int> start = {}) {
    while (static_cast<int>(start.size()) < count) {
      int person = static_cast<int>(picker.pick(m_random));
      if (std::find(start.begin(), start.end(), person) == start.end()) start.push_back(person);
    }
    return start;
  };

  // Busy family, an unnamed group of close friends, one where the user only
  // reads, one the user carries, and one big group of old times gone quiet.
  add_group(group_name(0), members(4, {2, 3, 5}), 1.0, m_first_year, last, 0.25);
  add_group("", members(4, {1}), 0.8, last - 3, last, 0.3);
  add_group(group_name(10), members(7), 0.5, last - 2, last, 0.04);
  add_group(group_name(4), members(3, {0}), 0.3, last, last, 0.5);

  const std::int64_t n = m_options.messages;
  if (n >= 2000) {
    add_group(group_name(18), members(6), 0, m_first_year, m_first_year, 0.2);
    make_quiet(m_groups.back(), std::clamp<std::int64_t>(n / 200, 160, n / 10));
  }
  // Big groups of other times, gone quiet too; every other one unnamed.
  for (std::size_t k = 0; k < m_options.dead_groups.size(); ++k) {
    const int size = static_cast<int>(m_random.between(5, 9));
    add_group(k % 2 ? "" : group_name(1 + k % (group_name_count() - 1)), members(size), 0, m_first_year, m_first_year,
              0.1 + 0.2 * m_random.unit());
    make_quiet(m_groups.back(), m_options.dead_groups[k]);
  }

  const int extra = std::clamp(people / 25, 1, 16);
  std::vector<std::string_view> names;
  for (std::size_t i = 1; i < group_name_count(); ++i) {
    if (i != 4 && i != 10 && i != 18) names.push_back(group_name(i));
  }
  for (int i = 0; i < extra; ++i) {
    const bool named = m_random.chance(0.5);
    const int size = static_cast<int>(m_random.between(2, 7));
    const int first = m_first_year + static_cast<int>(m_random.below(m_options.years));
    const int last_year = m_random.chance(0.6) ? last : first + static_cast<int>(m_random.below(last - first + 1));
    const double weight = 0.02 * static_cast<double>(1 << m_random.below(6));
    std::string_view name = named ? names[static_cast<std::size_t>(i) % names.size()] : "";
    add_group(name, members(size), weight, first, last_year, 0.05 + 0.4 * m_random.unit());
  }
}

}  // namespace chatbloomed::demo
