// Test fixtures: tiny real SQLite stores written into a temporary HOME.
//
// TempHome points HOME at a fresh directory and removes it (and restores
// HOME) when it goes out of scope, also when an assertion fails. The store
// builders write only the tables and columns the product reads, with the real
// store's join indexes, and let tests put any SQLite value (NULL, REAL, TEXT,
// BLOB) into any column. Beside them: children run as another user, and
// programs run with their output captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/messages_time.h"
#include "sources/source.h"
#include "support/sqlite_file.h"

namespace chatbloomed::fixture {

using support::Blob;
using support::SqliteFile;
using support::Value;

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path messages_db() const { return sources::mac_home(m_path).messages_db; }
  std::filesystem::path contacts_dir() const { return sources::mac_home(m_path).contacts; }
  // The Contacts store at the top of contacts_dir(), or the one of `account`.
  std::filesystem::path contacts_store(const std::string& account = {}) const {
    return sources::mac_contacts_store(contacts_dir(), account);
  }

 private:
  std::filesystem::path m_path;
  std::optional<std::string> m_old_home;
};

// Sets TZ for the scope (and calls tzset), restoring the old value after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();

 private:
  std::optional<std::string> m_old;
};

// Sets how long the product's connections wait for a lock, for the scope.
class ScopedBusyTimeout {
 public:
  explicit ScopedBusyTimeout(std::chrono::milliseconds timeout);
  ~ScopedBusyTimeout();
  ScopedBusyTimeout(const ScopedBusyTimeout&) = delete;
  ScopedBusyTimeout& operator=(const ScopedBusyTimeout&) = delete;

 private:
  std::chrono::milliseconds m_old;
};

// Seconds since 2001-01-01 00:00:00 UTC for a UTC calendar time.
std::int64_t apple_seconds_utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The same for a wall-clock time in the current TZ.
std::int64_t apple_seconds_local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
inline std::int64_t to_nanos(std::int64_t apple_seconds) {
  return apple_seconds * base::kNanosPerSecond;
}

struct MessageRow {
  Value text = nullptr;
  Value handle_id = std::int64_t{0};
  Value is_from_me = std::int64_t{0};
  Value date = std::int64_t{0};
};

// A row with the columns of a current Mac's store that tell a message from
// a reaction, a sticker, a conversation event or a message taken back.
struct CurrentMessageRow {
  MessageRow message;
  Value reaction = std::int64_t{0};  // associated_message_type
  Value item_type = std::int64_t{0};
  Value body = nullptr;          // attributedBody
  Value summary_info = nullptr;  // message_summary_info
  Value date_edited = std::int64_t{0};
  Value reaction_emoji = nullptr;  // associated_message_emoji
  Value balloon = nullptr;         // balloon_bundle_id
  Value audio = std::int64_t{0};   // is_audio_message
};

// One file sent with a message, as the attachment table describes it.
struct Attachment {
  Value mime_type = nullptr;
  Value uti = nullptr;
  std::int64_t is_sticker = 0;
};

// A current Mac's conversation: its kind (style 43 a group, 45 one-to-one)
// and the filter it was filed under (0 known, 1 unknown sender, higher junk).
struct CurrentChat {
  Value chat_identifier;
  std::int64_t style = 45;
  Value display_name = nullptr;
  Value group_id = nullptr;
  std::int64_t is_filtered = 0;
};

// Whether the join tables carry the real store's keys and indexes. Without
// them every join is a scan and rows come in the order they were written.
enum class JoinIndexes { real, none };

// Messages store with the five tables the product reads. The join tables
// have the real store's keys and indexes unless told otherwise, so the group
// queries meet the plans users' stores give them; `message` gets its date
// index only where a test adds it.
class MessagesStore : public SqliteFile {
 public:
  explicit MessagesStore(const std::filesystem::path& path, JoinIndexes joins = JoinIndexes::real);
  explicit MessagesStore(const TempHome& home, JoinIndexes joins = JoinIndexes::real)
      : MessagesStore(home.messages_db(), joins) {}

  std::int64_t add_handle(const std::string& id);
  void add_handle(std::int64_t rowid, const Value& id);
  std::int64_t add_message(const MessageRow& row);
  // Shorthand: a text message at `date` (seconds or nanoseconds as stored).
  std::int64_t sent(std::int64_t handle, std::int64_t date, std::optional<std::string> text = std::nullopt);
  std::int64_t received(std::int64_t handle, std::int64_t date, std::optional<std::string> text = std::nullopt);
  std::int64_t add_chat(const Value& chat_identifier, const Value& display_name = nullptr,
                        const Value& group_id = nullptr);
  void join_message(std::int64_t chat, std::int64_t message);
  void join_handle(std::int64_t chat, std::int64_t handle);

  // Adds the columns CurrentMessageRow and CurrentChat write.
  void add_current_columns();
  std::int64_t add_current_message(const CurrentMessageRow& row);
  std::int64_t add_current_chat(const CurrentChat& chat);

  // The attachment table and its join to messages, with the real store's
  // index on the message side.
  void add_attachment_tables();
  void attach(std::int64_t message, const Attachment& attachment);
};

// Contacts store with the three tables the product reads.
class ContactsStore : public SqliteFile {
 public:
  explicit ContactsStore(const std::filesystem::path& path);

  std::int64_t add_card(const Value& first, const Value& last);
  void add_phone(std::int64_t owner, const Value& number);
  void add_email(std::int64_t owner, const Value& address);
};

// Who a child process becomes.
struct Account {
  uid_t uid;
  gid_t gid;
};
// The account the permission tests drop to: "nobody" when we are root (file
// modes stop nothing for root), else our own, which they already bind.
// Nothing when we are root and there is no "nobody".
std::optional<Account> unprivileged_account();
// An account no user record names, so a process running as it has no home
// directory to fall back on. Only root can become it.
Account account_without_record();

// Runs `work` in a forked child that has first become `account` (when we are
// root; otherwise the child stays who we are) and returns what `work`
// returned, or what stopped the child: "could not drop privileges", "still
// privileged", or "child failed: " and what it wrote.
std::string run_as(const Account& account, const std::function<std::string()>& work);
// run_as(*unprivileged_account(), work), or "no unprivileged user on this
// machine".
std::string run_unprivileged(const std::function<std::string()>& work);

// Runs a program with arguments and an environment overlay; captures output.
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace chatbloomed::fixture
