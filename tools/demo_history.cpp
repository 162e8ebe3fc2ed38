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
constexpr std::int64_t kDay = base::kSecondsPerDay;
// Messages stores dates in nanoseconds since macOS 10.13 (25 September 2017);
// rows from before then may still hold seconds.
constexpr std::int64_t kNanosecondDatesSince = 1'506'297'600 - base::kAppleEpochOffset;

// Activity by hour of the day, evenings busiest, small hours quiet.
constexpr int kHourWeights[24] = {30, 18, 9, 5, 3, 3, 8, 20, 38, 48, 50, 58, 66, 60, 52, 52, 58, 66, 78, 88, 96, 100, 82, 52};

// Area codes for fictional numbers: +1 <area> 555-01xx is reserved for fiction.
constexpr int kAreaCodes[] = {212, 213, 305, 310, 312, 404, 415, 503, 512, 602, 617, 646, 702, 713, 718,
                              720, 773, 786, 818, 917, 206, 303, 408, 469, 510, 619, 650, 704, 801, 919};
constexpr std::string_view kMailDomains[] = {"example.com", "example.org", "example.net", "mail.example.com"};

// Seconds since 2001-01-01 UTC at the start of 1 January of `year` (UTC).
constexpr std::int64_t year_start(std::int64_t year) { return base::apple_seconds_at_utc_year(year); }

// ---------------------------------------------------------------------------
// The people and conversations of the history.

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

enum class CardKind { full, given_only, none, company };

struct Person {
  std::string given, family, company;
  CardKind card = CardKind::full;
  std::string phone;  // "+1" and ten digits, or empty
  std::string email;  // lower case, or empty
  int handle = -1;        // index into handles
  int second_handle = -1; // an e-mail, or the same number over SMS
  double weight = 0;      // how much this person texts with the user
  int first_year = 0, last_year = 0;
  double my_share = 0.5;  // of the 1:1 messages, the user's part
  bool short_code = false;
};

struct Handle {
  std::string id;
  std::string service;
};

struct Chat {
  std::string guid, identifier, service, display_name, room_name, group_id;
  std::vector<int> handles;  // indices into handles
  bool group = false;
};

// Who talks in one conversation and how.
struct Conversation {
  int chat = 0;                    // index into chats
  std::vector<int> handles;        // the other side(s), indices into handles
  std::vector<double> voices;      // how much each of them writes
  double my_share = 0.5;
  bool receive_only = false;       // short numbers: codes and notices, no replies
  double weight = 0;
  int first_year = 0, last_year = 0;
  std::int64_t fixed_count = 0;    // the old group: all its messages, in [fixed_start, fixed_end)
  std::int64_t fixed_start = 0, fixed_end = 0;
};

struct Draft {
  std::int64_t date;        // as stored: nanoseconds, or seconds before 10.13
  std::uint32_t origin;     // creation index; seeds the body and the guid
  std::uint32_t target;     // for a tapback: the origin of the message it reacts to
  std::int32_t handle;      // handle ROWID, 0 for none
  std::int32_t chat;        // chat ROWID
  std::uint16_t tapback;    // 0, or associated_message_type 2000..2006 / 3000..3006
  std::uint8_t from_me;
  BodyKind kind;            // of the body; for a tapback, of its target's body
};

class Model {
 public:
  explicit Model(const DemoOptions& options) : m_options(options), m_random(mix64(options.seed ^ 0x6465'6d6f'686f'6d65ull)) {
    m_first_year = options.year - options.years + 1;
    make_people();
    make_one_to_one_chats();
    make_groups();
  }

  void generate(std::vector<Draft>& drafts);

  const std::vector<Person>& people() const { return m_people; }
  const std::vector<Handle>& handles() const { return m_handles; }
  const std::vector<Chat>& chats() const { return m_chats; }
  const std::string& my_phone() const { return m_my_phone; }
  const std::string& my_email() const { return m_my_email; }
  Random& random() { return m_random; }

  // A fictional number not yet used: +1, an area code, 555-01xx.
  std::string fresh_phone() {
    for (;;) {
      auto index = static_cast<int>(m_random.below(std::size(kAreaCodes) * 100));
      if (!m_used_numbers.insert(index).second) continue;
      char text[16];
      std::snprintf(text, sizeof text, "+1%d55501%02d", kAreaCodes[index / 100], index % 100);
      return text;
    }
  }

 private:
  void make_people();
  void make_one_to_one_chats();
  void make_groups();
  int add_handle(std::string id, std::string service) {
    m_handles.push_back({std::move(id), std::move(service)});
    return static_cast<int>(m_handles.size()) - 1;
  }
  std::string fresh_email(const Person& person);
  std::string chat_identifier() {
    std::string id = "chat";
    for (int i = 0; i < 18; ++i) id += static_cast<char>('0' + m_random.below(10));
    return id;
  }
  void conversation_year(const Conversation& conversation, std::int64_t count, std::int64_t from, std::int64_t to,
                         std::vector<Draft>& drafts);

  const DemoOptions& m_options;
  Random m_random;
  std::int32_t m_first_year = 0;
  std::set<int> m_used_numbers;
  std::set<std::string> m_used_emails;
  std::string m_my_phone, m_my_email;
  std::vector<Person> m_people;
  std::vector<Handle> m_handles;
  std::vector<Chat> m_chats;
  std::vector<Conversation> m_one_to_one;  // one per 1:1 chat
  std::vector<Conversation> m_groups;
  std::vector<Conversation> m_short_codes;
};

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

std::string Model::fresh_email(const Person& person) {
  std::string given = ascii_fold(person.given), family = ascii_fold(person.family);
  if (given.empty()) given = "friend";
  for (int attempt = 0;; ++attempt) {
    std::string local;
    switch (m_random.below(4)) {
      case 0: local = given + "." + family; break;
      case 1: local = given + family + std::to_string(m_random.between(1, 99)); break;
      case 2: local = given.substr(0, 1) + family; break;
      default: local = given + "_" + std::to_string(m_random.between(1970, 2005)); break;
    }
    if (attempt > 3) local += std::to_string(attempt);
    std::string address = local + "@" + std::string(kMailDomains[m_random.below(std::size(kMailDomains))]);
    if (m_used_emails.insert(address).second) return address;
  }
}

void Model::make_people() {
  const std::int64_t n = m_options.messages;
  const int people = static_cast<int>(std::clamp<std::int64_t>(n / 25, 12, 320));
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
      p.first_year = rank == 0 ? m_first_year + static_cast<int>(m_random.below((m_options.years + 1) / 2)) : m_first_year;
      p.last_year = last;
    } else {
      p.first_year = m_first_year + static_cast<int>(m_random.below(m_options.years));
      p.last_year = m_random.chance(0.55) ? last : p.first_year + static_cast<int>(m_random.below(last - p.first_year + 1));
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
      else if (!sms_only && m_random.chance(0.06)) p.second_handle = add_handle(p.phone, "SMS");
    } else {
      p.handle = add_handle(p.email, "iMessage");
    }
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
  }
}

void Model::make_one_to_one_chats() {
  auto add_chat = [&](int handle) {
    Chat chat;
    chat.identifier = m_handles[handle].id;
    chat.service = m_handles[handle].service;
    chat.guid = chat.service + ";-;" + chat.identifier;
    chat.handles = {handle};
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
    c.weight = p.short_code ? 1.0 : p.weight * (p.second_handle >= 0 ? 0.75 : 1.0);
    (p.short_code ? m_short_codes : m_one_to_one).push_back(c);
    if (p.second_handle >= 0) {
      c.handles = {p.second_handle};
      c.chat = add_chat(p.second_handle);
      c.weight = p.weight * 0.25;
      m_one_to_one.push_back(c);
    }
  }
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
    chat.identifier = chat_identifier();
    chat.service = "iMessage";
    chat.guid = "iMessage;+;" + chat.identifier;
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
    Conversation& old = m_groups.back();
    old.fixed_count = std::clamp<std::int64_t>(n / 200, 160, n / 10);
    // Quiet for well over 90 days before the busy year starts, when the
    // history reaches back far enough.
    const std::int64_t timeline_start = year_start(m_first_year);
    old.fixed_end = year_start(m_options.year) - m_random.between(200, 400) * kDay;
    old.fixed_end = std::max(old.fixed_end, timeline_start + 60 * kDay);
    old.fixed_start = std::max(timeline_start, old.fixed_end - 3 * 365 * kDay);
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

// Splits `total` in proportion to `weights` (largest remainders), exactly.
std::vector<std::int64_t> apportion(std::int64_t total, const std::vector<double>& weights) {
  std::vector<std::int64_t> counts(weights.size(), 0);
  double sum = 0;
  for (double w : weights) sum += w;
  if (total <= 0 || sum <= 0) return counts;
  std::vector<std::pair<double, std::size_t>> remainders;
  std::int64_t given = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    double exact = static_cast<double>(total) * weights[i] / sum;
    counts[i] = static_cast<std::int64_t>(exact);
    given += counts[i];
    remainders.push_back({exact - static_cast<double>(counts[i]), i});
  }
  std::stable_sort(remainders.begin(), remainders.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (std::size_t k = 0; given < total; ++k, ++given) counts[remainders[k % remainders.size()].second] += 1;
  return counts;
}

// Uniform on a log scale between lo and hi seconds, with integer draws only.
std::int64_t log_uniform(Random& random, std::int64_t lo, std::int64_t hi) {
  int buckets = 0;
  for (std::int64_t b = lo; b < hi; b *= 2) ++buckets;
  std::int64_t from = lo << random.below(static_cast<std::uint64_t>(std::max(buckets, 1)));
  return random.between(from, std::min(hi, from * 2));
}

void Model::conversation_year(const Conversation& c, std::int64_t count, std::int64_t from, std::int64_t to,
                              std::vector<Draft>& drafts) {
  static const WeightedPicker hours(std::vector<double>(std::begin(kHourWeights), std::end(kHourWeights)));
  const WeightedPicker voices(c.voices);
  const std::int64_t days = std::max<std::int64_t>(1, (to - from) / kDay);
  // Most of a year's talk with someone clusters in a few busy months.
  const std::int64_t focus_start = m_random.between(0, days - 1);
  const std::int64_t focus_days = std::min(days - focus_start, m_random.between(20, 120));
  const bool group = c.handles.size() > 1;
  const bool real = m_options.real_shape;

  while (count > 0) {
    std::int64_t day = m_random.chance(0.5) ? focus_start + m_random.between(0, focus_days - 1)
                                            : m_random.between(0, days - 1);
    std::int64_t t = from + day * kDay + static_cast<std::int64_t>(hours.pick(m_random)) * 3600 +
                     m_random.between(0, 3599);
    std::int64_t length = 1;
    if (!c.receive_only) {
      const double keep_going = m_random.chance(0.1) ? 0.96 : 0.84;
      while (length < count && length < 400 && m_random.chance(keep_going)) ++length;
    }
    length = std::min(length, count);
    count -= length;

    int sender = -1;  // -1 the user, else an index into c.handles
    auto pick_sender = [&] {
      if (c.receive_only) return 0;
      if (m_random.chance(c.my_share)) return -1;
      return static_cast<int>(voices.pick(m_random));
    };
    sender = pick_sender();
    std::uint32_t previous_origin = 0;
    int previous_sender = -2;
    BodyKind previous_kind = BodyKind::chat;
    for (std::int64_t k = 0; k < length; ++k) {
      if (k > 0) {
        int next;
        if (group) {
          next = pick_sender();
        } else {
          next = m_random.chance(0.6) ? (sender == -1 ? 0 : -1) : sender;
        }
        if (next != sender) {
          t += log_uniform(m_random, 10, 1200);  // a reply
        } else {
          double u = m_random.unit();
          t += u < 0.7 ? m_random.between(2, 90)                       // one thought in several bubbles
               : u < 0.9 ? m_random.between(300, 3600)                 // a double text
                         : m_random.between(3600, 8 * 3600);           // later the same day
        }
        sender = next;
        if (t >= to) {
          // The history of this stretch ends here; the rest goes to another session.
          count += length - k;
          break;
        }
      }
      Draft d{};
      const std::int64_t nanos = static_cast<std::int64_t>(m_random.below(base::kNanosPerSecond));
      d.date = t < kNanosecondDatesSince ? t : t * base::kNanosPerSecond + nanos;
      if (d.date == 0) d.date = 1;  // 0 would mean "no time"
      d.origin = static_cast<std::uint32_t>(drafts.size());
      d.chat = c.chat + 1;
      d.from_me = sender == -1;
      // A sent message in a group names no handle; everything else names the other side.
      d.handle = sender == -1 ? (group ? 0 : c.handles[0] + 1) : c.handles[sender] + 1;
      d.kind = c.receive_only ? BodyKind::one_time_code : BodyKind::chat;
      if (real && k > 0 && previous_sender != -2 && previous_sender != sender && previous_kind != BodyKind::one_time_code &&
          m_random.chance(0.08)) {
        // A tapback on the message just before, from someone else.
        d.target = previous_origin;
        d.kind = previous_kind;
        d.tapback = static_cast<std::uint16_t>(m_random.chance(0.04) ? 3000 + m_random.below(6)
                                                                     : 2000 + m_random.below(7));
      } else if (real && m_random.chance(0.03)) {
        d.kind = BodyKind::attachment;
      }
      drafts.push_back(d);
      if (d.tapback == 0) {
        previous_origin = d.origin;
        previous_kind = d.kind;
        previous_sender = sender;
      }
    }
  }
}

void Model::generate(std::vector<Draft>& drafts) {
  const std::int64_t n = m_options.messages;
  const int years = m_options.years;
  drafts.reserve(static_cast<std::size_t>(n));

  // The busy year holds a quarter of the history (more for short ones); the
  // years before grow towards it.
  const double busy_share = years == 1 ? 1.0 : std::clamp(2.0 / years, 0.25, 0.6);
  std::vector<double> year_weights;
  for (int j = years - 1; j >= 1; --j) year_weights.push_back((1.0 - busy_share) * (years - j) / (years * (years - 1) / 2.0));
  year_weights.push_back(busy_share);

  std::int64_t old_count = 0;
  for (const Conversation& g : m_groups) old_count += g.fixed_count;
  const std::int64_t code_count = m_short_codes.empty() ? 0 : std::max<std::int64_t>(n / 400, 3);
  const std::vector<std::int64_t> per_year = apportion(n - old_count - code_count, year_weights);

  for (const Conversation& g : m_groups) {
    if (g.fixed_count > 0) conversation_year(g, g.fixed_count, g.fixed_start, g.fixed_end, drafts);
  }
  for (int i = 0; i < years; ++i) {
    const int year = m_first_year + i;
    const std::int64_t from = year_start(year), to = year_start(year + 1);
    auto spread = [&](const std::vector<Conversation>& list, std::int64_t total) {
      std::vector<double> weights;
      for (const Conversation& c : list) {
        bool active = c.fixed_count == 0 && c.first_year <= year && year <= c.last_year;
        weights.push_back(active ? c.weight * (0.5 + m_random.unit()) : 0.0);
      }
      std::vector<std::int64_t> counts = apportion(total, weights);
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (counts[k] > 0) conversation_year(list[k], counts[k], from, to, drafts);
      }
    };
    const std::int64_t group_total = per_year[i] / 5;
    std::vector<double> group_weights;
    bool any_group = false;
    for (const Conversation& g : m_groups) any_group |= g.fixed_count == 0 && g.first_year <= year && year <= g.last_year;
    spread(m_groups, any_group ? group_total : 0);
    spread(m_one_to_one, per_year[i] - (any_group ? group_total : 0));
  }
  // Codes and notices arrive now and then over the whole history.
  std::vector<double> code_years(year_weights);
  std::vector<std::int64_t> codes = apportion(code_count, code_years);
  for (int i = 0; i < years; ++i) {
    const std::int64_t from = year_start(m_first_year + i), to = year_start(m_first_year + i + 1);
    std::vector<std::int64_t> each = apportion(codes[i], std::vector<double>(m_short_codes.size(), 1.0));
    for (std::size_t k = 0; k < m_short_codes.size(); ++k) {
      if (each[k] > 0) conversation_year(m_short_codes[k], each[k], from, to, drafts);
    }
  }

  std::sort(drafts.begin(), drafts.end(),
            [](const Draft& a, const Draft& b) { return a.date != b.date ? a.date < b.date : a.origin < b.origin; });
}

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
