// The command dispatcher under arbitrary page messages. An input is either
// the whole text the page posts ({"cmd": …, "args": …} or anything else), or,
// when it holds a NUL byte, a raw command name (any bytes) followed by the
// argument text. Commands run for real: the analysis and the access check
// read a small fixed store in the run's HOME, and the hand-offs find no
// program on PATH, so nothing is started. Checked: every reply encodes to
// the JSON pair the page parses, no reply is an internal error, and only the
// command table's ten names are handled.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/hand_off.h"
#include "fuzz_support.h"

namespace chatbloomed::fuzz {
namespace {

namespace fs = std::filesystem;
using fixture::apple_seconds_utc;
using fixture::to_nanos;
using nlohmann::json;

constexpr std::string_view kCommands[] = {
    "check_permissions", "open_system_settings", "analyze_messages", "open_imessage", "list_years",
    "save_card_image",   "copy_card_image",      "list_backups",     "choose_backup", "describe_home"};

bool is_command(std::string_view name) {
  for (std::string_view c : kCommands) {
    if (name == c) return true;
  }
  return false;
}

void check_reply(const app::Reply& reply, std::string_view input) {
  const std::string encoded = app::encode_reply(reply);
  const json parsed = json::parse(encoded, nullptr, /*allow_exceptions=*/false);
  const std::string detail = std::string(input) + "\n-> " + encoded;
  FUZZ_CHECK(!parsed.is_discarded() && parsed.is_array() && parsed.size() == 2, detail);
  FUZZ_CHECK(parsed[0].is_boolean() && parsed[0].get<bool>() == reply.ok, detail);
  if (reply.ok) {
    FUZZ_CHECK(parsed[1].is_null() || parsed[1].is_object() || parsed[1].is_array(), detail);
  } else {
    FUZZ_CHECK(parsed[1].is_string() && !reply.text.empty(), detail);
    FUZZ_CHECK(reply.text.rfind("internal error", 0) != 0, detail);
  }
}

void make_store() {
  fixture::MessagesStore store(fuzz_messages_db());
  auto alex = store.add_handle("+15550100110");
  auto sam = store.add_handle("sam@example.org");
  auto group = store.add_chat(std::string("chat42"));
  store.join_handle(group, alex);
  store.join_handle(group, sam);
  for (int day = 1; day <= 20; ++day) {
    std::int64_t at = to_nanos(apple_seconds_utc(2025, 3, day, 9 + day % 12));
    store.join_message(group, store.sent(day % 2 ? alex : sam, at, "see you at the beach 🏖️"));
    store.join_message(group, store.received(alex, at + 600'000'000'000, "sure thing"));
  }
  fixture::ContactsStore contacts(sources::mac_contacts_store(fuzz_contacts_dir()));
  contacts.add_phone(contacts.add_card(std::string("Alex"), std::string("Kim")), std::string("(555) 010-0110"));
}

}  // namespace
}  // namespace chatbloomed::fuzz

using namespace chatbloomed;
using namespace chatbloomed::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_home();
  make_store();
  set_time_zone("UTC");
  // The hand-offs must not start anything, whatever the inputs ask.
  if (app::start_detached(app::opener_program(), "sms:probe")) fail("an opener was found on PATH");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) {
    check_reply(app::route_message(input).run(), input);
    return 0;
  }
  const std::string_view name = input.substr(0, nul);
  const json args = json::parse(input.substr(nul + 1), nullptr, /*allow_exceptions=*/false);
  auto command = app::dispatch(name, args);
  FUZZ_CHECK(command.has_value() == is_command(name), std::string(input));
  if (command) check_reply(command->run(), input);
  return 0;
}
