// The people and conversations of a demo history, and the timeline of
// message drafts made from them. Everything is drawn from one seeded Random
// in a fixed order, so the options fix the history completely.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/messages_time.h"
#include "demo_history.h"
#include "demo_random.h"
#include "demo_text.h"

namespace chatbloomed::demo {

constexpr std::int64_t kDay = base::kSecondsPerDay;

// Seconds since 2001-01-01 UTC at the start of 1 January of `year` (UTC).
constexpr std::int64_t year_start(std::int64_t year) {
  return base::apple_seconds_at_utc_year(year);
}

// Upper-case 8-4-4-4-12 hex text, as Messages and Contacts write ids.
std::string uuid(std::uint64_t a, std::uint64_t b);
std::string uuid(Random& random);

enum class CardKind { full, given_only, none, company };

struct Person {
  std::string given, family, company;
  CardKind card = CardKind::full;
  std::string phone;       // "+1" and ten digits, or empty
  std::string email;       // lower case, or empty
  int handle = -1;         // index into handles
  int second_handle = -1;  // an e-mail, or the same number over SMS
  int sms_handle = -1;     // the same number over SMS beside iMessage (not in plain stores)
  double weight = 0;       // how much this person texts with the user
  int first_year = 0, last_year = 0;
  double my_share = 0.5;  // of the 1:1 messages, the user's part
  bool short_code = false;
  bool junk = false;             // a spammer the junk filter caught
  std::int64_t fixed_count = 0;  // the huge conversation: all its messages at once
};

struct Handle {
  std::string id;
  std::string service;
};

struct Chat {
  std::string guid, identifier, service, display_name, room_name, group_id;
  std::vector<int> handles;  // indices into handles
  bool group = false;
  int filtered = 0;  // chat.is_filtered: 0 a known sender, 1 an unknown one, 2 junk
};

// Who talks in one conversation and how.
struct Conversation {
  int chat = 0;                // index into chats
  std::vector<int> handles;    // the other side(s), indices into handles
  std::vector<double> voices;  // how much each of them writes
  double my_share = 0.5;
  bool receive_only = false;           // short numbers: codes and notices, no replies
  BodyKind incoming = BodyKind::chat;  // what a receive-only conversation gets
  double weight = 0;
  int first_year = 0, last_year = 0;
  std::int64_t fixed_count = 0;  // a quiet one: all its messages, in [fixed_start, fixed_end)
  std::int64_t fixed_start = 0, fixed_end = 0;
};

// What became of a message after it was sent.
enum class Fate : std::uint8_t { kept, edited, unsent };

struct Draft {
  std::int64_t date;      // as stored: nanoseconds, or seconds before 10.13
  std::uint32_t origin;   // creation index; seeds the body and the guid
  std::uint32_t target;   // for a tapback: the origin of the message it reacts to;
                          // for a member event: the handle ROWID of the member
  std::int32_t handle;    // handle ROWID, 0 for none
  std::int32_t chat;      // chat ROWID
  std::uint16_t tapback;  // 0, or associated_message_type 1000, 2000..2006 / 3000..3006
  std::uint8_t from_me;
  BodyKind kind;              // of the body; for a tapback, of its target's body
  std::uint8_t item_type;     // 0 a message; 1 member added/removed, 2 renamed, 3 left
  std::uint8_t group_action;  // group_action_type of a member event: 0 added, 1 removed
  Fate fate;
};

class Model {
 public:
  explicit Model(const DemoOptions& options)
      : m_options(options), m_random(mix64(options.seed ^ 0x6465'6d6f'686f'6d65ull)) {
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
  const DemoOptions& options() const { return m_options; }

  // A fictional number not yet used: +1, an area code, 555-01xx.
  std::string fresh_phone();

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
  // Groups made on recent macOS: 32 lower-case hex digits.
  std::string hex_identifier() {
    std::string id;
    for (int i = 0; i < 32; ++i) id += "0123456789abcdef"[m_random.below(16)];
    return id;
  }
  // Gives `c` all of `count` messages in one stretch that ended well before
  // the busy year.
  void make_quiet(Conversation& c, std::int64_t count);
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

}  // namespace chatbloomed::demo
