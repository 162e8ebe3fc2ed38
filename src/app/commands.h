// The host side of the command bridge: the page commands, how their
// arguments are taken, and the text that travels back to the page.
//
// The page posts one JSON text per call, {"cmd": NAME, "args": {...}}, and
// the host answers one JSON text, [true, RESULT] or [false, "error text"].
// Text both ways keeps the JSON exactly as written (a year written 2025.0
// stays a fraction; record keys keep their order). Nothing here knows about
// windows; the shells only carry texts and choose threads.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace chatbloomed::app {

class CardPictures;   // app/card_pictures.h
class FolderChooser;  // app/folder_chooser.h

// One answer to a page call.
struct Reply {
  bool ok = false;
  // ok: the result as compact JSON text; otherwise the error text itself.
  std::string text;

  static Reply resolve(std::string json) { return {true, std::move(json)}; }
  static Reply reject(std::string error) { return {false, std::move(error)}; }
};

// A call whose name and arguments have been checked, ready to run. A call
// with unusable arguments is a command too: running it rejects at once and
// starts no work.
class Command {
 public:
  using Done = std::function<void(Reply)>;
  // Work that the window does (a card picture): it answers through `done`.
  using WindowWork = std::function<void(CardPictures& window, Done done)>;
  // Work that asks the user for a folder (choose_backup).
  using ChooserWork = std::function<void(FolderChooser& chooser, Done done)>;

  // Whether the work may take seconds: it reads the Messages store or the
  // disk (see is_slow).
  enum class Pace { quick, slow };

  Command(Pace pace, std::function<Reply()> work) : m_slow(pace == Pace::slow), m_work(std::move(work)) {}
  explicit Command(WindowWork work) : m_slow(false), m_window_work(std::move(work)) {}
  static Command choosing(ChooserWork work) {
    Command command(Pace::quick, nullptr);
    command.m_chooser_work = std::move(work);
    return command;
  }

  // True for the commands that read the Messages store or a disk (the access
  // check, the whole-year analysis, the lists of years and of backups): they
  // can take seconds, so a shell runs them away from the thread that draws
  // the window.
  bool is_slow() const { return m_slow; }

  // True for the card pictures and the folder chooser: run_in_window, not
  // run.
  bool needs_window() const { return m_window_work || m_chooser_work; }

  // Does the command's work and answers. Never throws: anything thrown by
  // the work becomes a rejection. A command that needs the window rejects:
  // there is none here.
  Reply run() const;

  // Hands a command that needs the window to `window` (or the chooser to
  // `chooser`), on the main thread; `done` gets exactly one answer, now or
  // later. Without a window, or when the window's work throws before it
  // answers, the answer is a rejection. Any other command runs at once.
  void run_in_window(CardPictures* window, Done done, FolderChooser* chooser = nullptr) const;

 private:
  bool m_slow;
  std::function<Reply()> m_work;
  WindowWork m_window_work;
  ChooserWork m_chooser_work;
};

// The dispatcher. Names are matched byte for byte; keys of `args` that a
// command doesn't take are ignored, and an `args` that is not an object has
// no keys. Returns nothing for a name that is not in the table.
std::optional<Command> dispatch(std::string_view name, const nlohmann::json& args);

// Everything between the page's message text and a runnable command: a
// message that isn't the page's call shape, a plugin command
// ("plugin:NAME|COMMAND", "Command … not allowed by ACL") and an unknown name
// ("Command … not found") become commands that reject.
Command route_message(std::string_view message);

// The text sent back to the page for `reply`.
std::string encode_reply(const Reply& reply);

}  // namespace chatbloomed::app
