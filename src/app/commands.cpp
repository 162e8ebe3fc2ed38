#include "app/commands.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

#include "analysis/analyze.h"
#include "analysis/messages_store.h"
#include "analysis/stats.h"
#include "analysis/years.h"
#include "app/access_check.h"
#include "app/card_pictures.h"
#include "app/folder_chooser.h"
#include "app/hand_off.h"
#include "sources/iphone_backup.h"
#include "sources/source.h"

namespace chatbloomed::app {

namespace {

using nlohmann::json;
using Pace = Command::Pace;

constexpr std::string_view kCheckPermissions = "check_permissions";
constexpr std::string_view kOpenSystemSettings = "open_system_settings";
constexpr std::string_view kAnalyzeMessages = "analyze_messages";
constexpr std::string_view kOpenIMessage = "open_imessage";
constexpr std::string_view kListYears = "list_years";
constexpr std::string_view kSaveCardImage = "save_card_image";
constexpr std::string_view kCopyCardImage = "copy_card_image";
constexpr std::string_view kListBackups = "list_backups";
constexpr std::string_view kChooseBackup = "choose_backup";
constexpr std::string_view kDescribeHome = "describe_home";

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// How a JSON value shows up inside a mismatch description.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + dump(value) + "`";
    case json::value_t::string:
      return "string " + dump(value);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + dump(value) + "`";
    case json::value_t::number_float:
      return "floating point `" + dump(value) + "`";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

// A value taken from the argument object, or the reason it could not be.
template <class T>
struct Taken {
  std::optional<T> value;
  std::string reason;
};

const json* find_key(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string missing_key(std::string_view command, const char* key) {
  return "command " + std::string(command) + " missing required key " + key;
}

// A JSON integer, as written, from `lowest` up to the largest 32-bit one.
Taken<std::int32_t> take_int32(const json& args, std::string_view command, const char* key, std::int32_t lowest,
                               const char* expected) {
  const json* found = find_key(args, key);
  if (!found) return {std::nullopt, missing_key(command, key)};
  const json& value = *found;
  // The parser keeps how a number was written: 2025.0 and 1e3 are floats
  // even though their values are whole, and those are refused.
  if (value.is_number_integer()) {
    // Numbers without a sign are kept unsigned, however small.
    bool fits = value.is_number_unsigned()
                    ? value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int32_t>::max()} &&
                          static_cast<std::int64_t>(value.get<std::uint64_t>()) >= lowest
                    : value.get<std::int64_t>() >= lowest &&
                          value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (fits) return {static_cast<std::int32_t>(value.get<std::int64_t>()), {}};
    return {std::nullopt, "invalid value: " + describe(value) + ", expected " + expected};
  }
  return {std::nullopt, "invalid type: " + describe(value) + ", expected " + expected};
}

Taken<std::int32_t> take_year(const json& args, std::string_view command) {
  return take_int32(args, command, "year", std::numeric_limits<std::int32_t>::min(), "a 32-bit integer");
}

// A card's place in the deck, counted from 1.
Taken<std::int32_t> take_card(const json& args, std::string_view command) {
  return take_int32(args, command, "card", 1, "a positive 32-bit integer");
}

// `width` and `height` together, each from 1 to kMaxPictureSide, or neither
// (a picture of the window as it is).
struct TakenSize {
  std::optional<PictureSize> size;
  const char* key = nullptr;  // the argument at fault, when there is one
  std::string reason;
};

TakenSize take_picture_size(const json& args, std::string_view command) {
  if (!find_key(args, "width") && !find_key(args, "height")) return {};
  const std::string expected = "a whole number of pixels from 1 to " + std::to_string(kMaxPictureSide);
  auto width = take_int32(args, command, "width", 1, expected.c_str());
  if (!width.value) return {std::nullopt, "width", width.reason};
  auto height = take_int32(args, command, "height", 1, expected.c_str());
  if (!height.value) return {std::nullopt, "height", height.reason};
  for (auto [key, value] : {std::pair{"width", *width.value}, std::pair{"height", *height.value}}) {
    if (value > kMaxPictureSide) {
      return {std::nullopt, key, "invalid value: integer `" + std::to_string(value) + "`, expected " + expected};
    }
  }
  return {PictureSize{*width.value, *height.value}, nullptr, {}};
}

Taken<std::string> take_phone_or_email(const json& args) {
  const json* found = find_key(args, "phoneOrEmail");
  if (!found) return {std::nullopt, missing_key(kOpenIMessage, "phoneOrEmail")};
  if (!found->is_string()) return {std::nullopt, "invalid type: " + describe(*found) + ", expected a string"};
  return {found->get<std::string>(), {}};
}

// The source named by the optional `backup` argument: an iPhone backup
// folder, or this Mac when it is absent or null.
Taken<std::optional<std::string>> take_backup(const json& args) {
  const json* found = find_key(args, "backup");
  if (!found || found->is_null()) return {std::optional<std::string>(), {}};
  if (!found->is_string()) return {std::nullopt, "invalid type: " + describe(*found) + ", expected a string"};
  return {found->get<std::string>(), {}};
}

base::Result<sources::Source> source_of(const std::optional<std::string>& backup) {
  return backup ? sources::open_backup(*backup) : analysis::this_mac_source();
}

// A folder the user chose, as the backup it is or holds: its description, or
// the plain sentence that says why it can't be read.
Reply chosen_backup(const std::string& folder) {
  auto found = sources::backup_folder_in(folder);
  if (!found) return Reply::reject(found.error());
  auto source = sources::open_backup(found.value());
  if (!source) return Reply::reject(source.error());
  return Reply::resolve(sources::to_json(*source.value().backup));
}

Command rejecting(std::string error) {
  return Command(Pace::quick, [error = std::move(error)] { return Reply::reject(error); });
}

// A hand-off that started resolves with null; one that could not start says
// why, so the page can offer its fallback.
Reply hand_off_reply(const base::Result<pid_t>& started) {
  return started ? Reply::resolve("null") : Reply::reject(started.error());
}

Command argument_error(std::string_view command, std::string_view key, const std::string& reason) {
  return rejecting("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
}

// A folder can only be chosen in a window.
Reply no_chooser() {
  return Reply::reject("Could not choose a folder: there is no window");
}

}  // namespace

Reply Command::run() const {
  if (m_window_work) return picture_failed("there is no window");
  if (m_chooser_work) return no_chooser();
  try {
    return m_work();
  } catch (const std::exception& e) {
    return Reply::reject(std::string("internal error: ") + e.what());
  } catch (...) {
    return Reply::reject("internal error");
  }
}

void Command::run_in_window(CardPictures* window, Done done, FolderChooser* chooser) const {
  if (m_chooser_work && !chooser) {
    done(no_chooser());
    return;
  }
  if (!m_window_work && !m_chooser_work) {
    done(run());
    return;
  }
  if (m_window_work && !window) {
    done(picture_failed("there is no window"));
    return;
  }
  // The window's work may answer and then throw, or throw before it answers:
  // either way the page hears exactly once.
  auto answered = std::make_shared<bool>(false);
  Done once = [answered, done](Reply reply) {
    if (std::exchange(*answered, true)) return;
    done(std::move(reply));
  };
  try {
    if (m_chooser_work) {
      m_chooser_work(*chooser, once);
    } else {
      m_window_work(*window, once);
    }
  } catch (const std::exception& e) {
    once(Reply::reject(std::string("internal error: ") + e.what()));
  } catch (...) {
    once(Reply::reject("internal error"));
  }
}

std::optional<Command> dispatch(std::string_view name, const json& args) {
  if (name == kCheckPermissions) {
    // Slow too: SQLite waits up to its busy timeout on a store that Messages
    // holds locked, and the window must keep drawing meanwhile.
    return Command(Pace::slow, [] { return Reply::resolve(to_json(check_permissions())); });
  }
  if (name == kOpenSystemSettings) {
    return Command(Pace::quick, [] { return hand_off_reply(open_system_settings()); });
  }
  if (name == kAnalyzeMessages) {
    auto year = take_year(args, name);
    if (!year.value) return argument_error(name, "year", year.reason);
    auto backup = take_backup(args);
    if (!backup.value) return argument_error(name, "backup", backup.reason);
    return Command(Pace::slow, [year = *year.value, backup = std::move(*backup.value)] {
      auto source = source_of(backup);
      if (!source) return Reply::reject(source.error());
      auto stats = analysis::analyze_messages(year, source.value());
      return stats ? Reply::resolve(analysis::to_json(stats.value())) : Reply::reject(stats.error());
    });
  }
  if (name == kOpenIMessage) {
    auto handle = take_phone_or_email(args);
    if (!handle.value) return argument_error(name, "phoneOrEmail", handle.reason);
    return Command(Pace::quick, [handle = std::move(*handle.value)] { return hand_off_reply(open_imessage(handle)); });
  }
  if (name == kListYears) {
    auto backup = take_backup(args);
    if (!backup.value) return argument_error(name, "backup", backup.reason);
    // Reads every date in the store: as slow as an analysis on a big one.
    return Command(Pace::slow, [backup = std::move(*backup.value)] {
      auto source = source_of(backup);
      if (!source) return Reply::reject(source.error());
      auto years = analysis::list_years(source.value());
      return years ? Reply::resolve(analysis::to_json(years.value())) : Reply::reject(years.error());
    });
  }
  if (name == kDescribeHome) {
    // Whether "Let's Go!" would review a made-up history, so the page can say
    // so before and after: one look at the home, no store opened.
    return Command(Pace::quick, [] { return Reply::resolve(dump(json{{"madeUp", sources::made_up_home()}})); });
  }
  if (name == kListBackups) {
    // Reads the property lists of every backup found; a disk may be slow.
    return Command(Pace::slow, [] {
      return Reply::resolve(sources::to_json(sources::find_backups(sources::usual_backup_places())));
    });
  }
  if (name == kChooseBackup) {
    return Command::choosing([](FolderChooser& chooser, Command::Done done) {
      std::string start;
      for (const std::string& place : sources::usual_backup_places()) {
        std::error_code ec;
        if (std::filesystem::is_directory(place, ec)) {
          start = place;
          break;
        }
      }
      chooser.choose_folder("Open an iPhone Backup", start, [done](std::optional<std::string> folder) {
        done(folder ? chosen_backup(*folder) : Reply::resolve("null"));
      });
    });
  }
  if (name == kSaveCardImage) {
    auto year = take_year(args, name);
    if (!year.value) return argument_error(name, "year", year.reason);
    auto card = take_card(args, name);
    if (!card.value) return argument_error(name, "card", card.reason);
    auto size = take_picture_size(args, name);
    if (size.key) return argument_error(name, size.key, size.reason);
    return Command(
        [file_name = card_picture_name(*year.value, *card.value), size = size.size](
            CardPictures& window, Command::Done done) { window.save_picture(file_name, size, std::move(done)); });
  }
  if (name == kCopyCardImage) {
    auto size = take_picture_size(args, name);
    if (size.key) return argument_error(name, size.key, size.reason);
    return Command(
        [size = size.size](CardPictures& window, Command::Done done) { window.copy_picture(size, std::move(done)); });
  }
  return std::nullopt;
}

Command route_message(std::string_view message) {
  json call = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    return rejecting("invalid command call: expected {\"cmd\": name, \"args\": object}");
  }
  const std::string& name = call["cmd"].get_ref<const std::string&>();
  // No window holds a permission for any shell plugin, so the page reaches none.
  if (name.rfind("plugin:", 0) == 0) return rejecting("Command " + name + " not allowed by ACL");
  static const json kNoArgs = json::object();
  auto it = call.find("args");
  auto command = dispatch(name, it == call.end() ? kNoArgs : *it);
  if (!command) return rejecting("Command " + name + " not found");
  return std::move(*command);
}

std::string encode_reply(const Reply& reply) {
  // A result is already JSON written by our own writers; only an error text
  // needs encoding, and it may hold bytes that are not UTF-8 (a path).
  return reply.ok ? "[true," + reply.text + "]" : "[false," + dump(json(reply.text)) + "]";
}

}  // namespace chatbloomed::app
