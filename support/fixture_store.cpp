/*
 * Builds what tests stand on: scope guards that swap HOME, TZ or the product's SQLite busy timeout
 * and put the old value back in their destructors, converters from calendar times to seconds since
 * 2001, and SQLite stores whose tables are created in the constructor before any add_ call writes
 * rows through SqliteFile::run. The Messages store's extra columns and attachment tables exist
 * only after their own calls, so rows using them must come later or SQLite rejects the insert. The
 * rest forks children: run_as becomes another account and sends back a string through a pipe, and
 * run_process execs a program and captures its stdout, stderr and exit code.
 */
#include "support/fixture_store.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "base/messages_time.h"
#include "base/sqlite_db.h"

namespace chatbloomed::fixture {
namespace fs = std::filesystem;

namespace {

// Copies the value at once, since the pointer getenv returns may not survive the setenv that
// follows; nullopt records an unset variable so restore_env can unset it rather than leave it set
// to an empty string.
std::optional<std::string> getenv_copy(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Loops until read returns 0 (end of file) or -1 (error), so it only returns once every write end
// of the pipe is closed; callers close their own write end first for that reason.
std::string read_all(int fd) {
  std::string out;
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// m_old_home is captured in the member initialiser, before setenv below overwrites HOME.
TempHome::TempHome() : m_old_home(getenv_copy("HOME")) {
  std::string pattern = (fs::temp_directory_path() / "chatbloomed-home-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the pattern lives in a writable string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
  setenv("HOME", m_path.c_str(), 1);
}

// Uses only error_code overloads, so cleanup never throws out of a destructor, even while a failed
// test is unwinding.
TempHome::~TempHome() {
  restore_env("HOME", m_old_home);
  std::error_code ec;
  // Tests may leave folders without permissions behind; make them removable.
  for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Adding the owner bits before the iterator moves on lets it enter a directory left
    // unreadable, and lets remove_all delete its contents afterwards.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(m_path, ec);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) : m_old(getenv_copy("TZ")) {
  setenv("TZ", tz, 1);
  // tzset makes the C library re-read TZ, so mktime in apple_seconds_local uses the new zone
  // rather than a cached one.
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  restore_env("TZ", m_old);
  tzset();
}

// The old timeout is read before the new one is set, so the destructor restores the value from
// before this scope.
ScopedBusyTimeout::ScopedBusyTimeout(std::chrono::milliseconds timeout) : m_old(base::busy_timeout()) {
  base::set_busy_timeout(timeout);
}

ScopedBusyTimeout::~ScopedBusyTimeout() {
  base::set_busy_timeout(m_old);
}

std::int64_t apple_seconds_utc(int year, int month, int day, int hour, int minute, int second) {
  // Pure arithmetic with no TZ or leap seconds; hour, minute and second are not range-checked, so
  // hour 25 simply adds 90000 seconds and lands on the next day.
  return base::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * base::kSecondsPerDay +
         hour * 3600 + minute * 60 + second - base::kAppleEpochOffset;
}

std::int64_t apple_seconds_local(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies at that wall-clock time, instead of the
  // caller having to know.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&tm)) - base::kAppleEpochOffset;
}

// Every statement uses IF NOT EXISTS, so opening a file that already holds these tables keeps its
// rows.
MessagesStore::MessagesStore(const fs::path& path, JoinIndexes joins) : SqliteFile(path) {
  exec(
      "CREATE TABLE IF NOT EXISTS handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT);"
      "CREATE TABLE IF NOT EXISTS message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, "
      "handle_id INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, date INTEGER);"
      "CREATE TABLE IF NOT EXISTS chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, chat_identifier TEXT, "
      "display_name TEXT, group_id TEXT);");
  if (joins == JoinIndexes::none) {
    exec(
        "CREATE TABLE IF NOT EXISTS chat_message_join (chat_id INTEGER, message_id INTEGER);"
        "CREATE TABLE IF NOT EXISTS chat_handle_join (chat_id INTEGER, handle_id INTEGER);");
    // With JoinIndexes::none the join tables have no indexes and no message_date column, so any
    // SQL or bulk insert naming message_date fails on such a store.
    return;
  }
  // The real store's join indexes (messages-schema-sonoma.sql), message_date
  // included since one of them has it; the product never reads it. Its keys,
  // PRIMARY KEY (chat_id, message_id) and UNIQUE (chat_id, handle_id), are
  // plain indexes here: the same plans, and tests may still write the
  // duplicate rows a damaged store could hold.
  exec(
      "CREATE TABLE IF NOT EXISTS chat_message_join (chat_id INTEGER, message_id INTEGER, "
      "message_date INTEGER DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS chat_handle_join (chat_id INTEGER, handle_id INTEGER);"
      "CREATE INDEX IF NOT EXISTS chat_message_join_key ON chat_message_join(chat_id, message_id);"
      "CREATE INDEX IF NOT EXISTS chat_handle_join_key ON chat_handle_join(chat_id, handle_id);"
      "CREATE INDEX IF NOT EXISTS chat_handle_join_idx_handle_id ON chat_handle_join(handle_id);"
      "CREATE INDEX IF NOT EXISTS chat_message_join_idx_message_id_only ON chat_message_join(message_id);"
      "CREATE INDEX IF NOT EXISTS chat_message_join_idx_chat_id ON chat_message_join(chat_id);"
      "CREATE INDEX IF NOT EXISTS chat_message_join_idx_message_date_id_chat_id "
      "ON chat_message_join(chat_id, message_date, message_id);");
}

// Callers use the value run returns as the new row's ROWID, for example to pass as handle_id or to
// join_handle.
std::int64_t MessagesStore::add_handle(const std::string& id) {
  return run("INSERT INTO handle (id) VALUES (?1)", {id});
}

// An explicit ROWID lets tests leave gaps or use unusual ids; reusing a ROWID fails on the primary
// key.
void MessagesStore::add_handle(std::int64_t rowid, const Value& id) {
  run("INSERT INTO handle (ROWID, id) VALUES (?1, ?2)", {rowid, id});
}

std::int64_t MessagesStore::add_message(const MessageRow& row) {
  return run("INSERT INTO message (text, handle_id, is_from_me, date) VALUES (?1, ?2, ?3, ?4)",
             {row.text, row.handle_id, row.is_from_me, row.date});
}

std::int64_t MessagesStore::sent(std::int64_t handle, std::int64_t date, std::optional<std::string> text) {
  // An absent text is stored as SQL NULL, not as an empty string; is_from_me is 1 here and 0 in
  // received.
  return add_message({text ? Value(*text) : Value(nullptr), handle, std::int64_t{1}, date});
}

std::int64_t MessagesStore::received(std::int64_t handle, std::int64_t date, std::optional<std::string> text) {
  return add_message({text ? Value(*text) : Value(nullptr), handle, std::int64_t{0}, date});
}

std::int64_t MessagesStore::add_chat(const Value& chat_identifier, const Value& display_name, const Value& group_id) {
  return run("INSERT INTO chat (chat_identifier, display_name, group_id) VALUES (?1, ?2, ?3)",
             {chat_identifier, display_name, group_id});
}

void MessagesStore::add_current_columns() {
  // ADD COLUMN has no IF NOT EXISTS form, so calling this twice on one store fails at the first
  // column.
  exec(
      "ALTER TABLE message ADD COLUMN attributedBody BLOB;"
      "ALTER TABLE message ADD COLUMN associated_message_type INTEGER DEFAULT 0;"
      "ALTER TABLE message ADD COLUMN item_type INTEGER DEFAULT 0;"
      "ALTER TABLE message ADD COLUMN message_summary_info BLOB;"
      "ALTER TABLE message ADD COLUMN date_edited INTEGER DEFAULT 0;"
      "ALTER TABLE message ADD COLUMN associated_message_emoji TEXT;"
      "ALTER TABLE message ADD COLUMN balloon_bundle_id TEXT;"
      "ALTER TABLE message ADD COLUMN is_audio_message INTEGER DEFAULT 0;"
      "ALTER TABLE chat ADD COLUMN style INTEGER;"
      "ALTER TABLE chat ADD COLUMN is_filtered INTEGER DEFAULT 0;");
}

std::int64_t MessagesStore::add_current_message(const CurrentMessageRow& row) {
  // Needs add_current_columns on this store first; the twelve parameters follow the column list in
  // order.
  return run(
      "INSERT INTO message (text, handle_id, is_from_me, date, associated_message_type, item_type, attributedBody, "
      "message_summary_info, date_edited, associated_message_emoji, balloon_bundle_id, is_audio_message) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
      {row.message.text, row.message.handle_id, row.message.is_from_me, row.message.date, row.reaction, row.item_type,
       row.body, row.summary_info, row.date_edited, row.reaction_emoji, row.balloon, row.audio});
}

void MessagesStore::add_attachment_tables() {
  exec(
      "CREATE TABLE IF NOT EXISTS attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, mime_type TEXT, uti TEXT, "
      "is_sticker INTEGER DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS message_attachment_join (message_id INTEGER, attachment_id INTEGER, "
      "UNIQUE(message_id, attachment_id));"
      "CREATE INDEX IF NOT EXISTS message_attachment_join_idx_message_id ON message_attachment_join(message_id);");
}

void MessagesStore::attach(std::int64_t message, const Attachment& attachment) {
  // The attachment row is written first because the join row needs its new id.
  const std::int64_t id = run("INSERT INTO attachment (mime_type, uti, is_sticker) VALUES (?1, ?2, ?3)",
                              {attachment.mime_type, attachment.uti, attachment.is_sticker});
  run("INSERT INTO message_attachment_join (message_id, attachment_id) VALUES (?1, ?2)", {message, id});
}

std::int64_t MessagesStore::add_current_chat(const CurrentChat& chat) {
  return run(
      "INSERT INTO chat (chat_identifier, display_name, group_id, style, is_filtered) VALUES (?1, ?2, ?3, ?4, ?5)",
      {chat.chat_identifier, chat.display_name, chat.group_id, chat.style, chat.is_filtered});
}

void MessagesStore::join_message(std::int64_t chat, std::int64_t message) {
  run("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?1, ?2)", {chat, message});
}

void MessagesStore::join_handle(std::int64_t chat, std::int64_t handle) {
  run("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)", {chat, handle});
}

ContactsStore::ContactsStore(const fs::path& path) : SqliteFile(path) {
  exec(
      "CREATE TABLE IF NOT EXISTS ZABCDRECORD (Z_PK INTEGER PRIMARY KEY, ZFIRSTNAME VARCHAR, ZLASTNAME VARCHAR);"
      "CREATE TABLE IF NOT EXISTS ZABCDPHONENUMBER (Z_PK INTEGER PRIMARY KEY, ZOWNER INTEGER, ZFULLNUMBER VARCHAR);"
      "CREATE TABLE IF NOT EXISTS ZABCDEMAILADDRESS (Z_PK INTEGER PRIMARY KEY, ZOWNER INTEGER, ZADDRESS VARCHAR);");
}

std::int64_t ContactsStore::add_card(const Value& first, const Value& last) {
  return run("INSERT INTO ZABCDRECORD (ZFIRSTNAME, ZLASTNAME) VALUES (?1, ?2)", {first, last});
}

void ContactsStore::add_phone(std::int64_t owner, const Value& number) {
  run("INSERT INTO ZABCDPHONENUMBER (ZOWNER, ZFULLNUMBER) VALUES (?1, ?2)", {owner, number});
}

void ContactsStore::add_email(std::int64_t owner, const Value& address) {
  run("INSERT INTO ZABCDEMAILADDRESS (ZOWNER, ZADDRESS) VALUES (?1, ?2)", {owner, address});
}

std::optional<Account> unprivileged_account() {
  // A non-root process gets its own ids, since it cannot become anyone else anyway.
  if (getuid() != 0) return Account{getuid(), getgid()};
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) return std::nullopt;
  return Account{nobody->pw_uid, nobody->pw_gid};
}

Account account_without_record() {
  uid_t uid = 54321;
  while (getpwuid(uid)) ++uid;
  return Account{uid, 54321};
}

std::string run_as(const Account& account, const std::function<std::string()>& work) {
  std::array<int, 2> fds{};
  if (pipe(fds.data()) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string answer;
    // Groups and gid are dropped before uid because once the uid is no longer root, setgroups and
    // setgid would be refused.
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)) {
      answer = "could not drop privileges";
    } else if (getuid() == 0 || geteuid() == 0) {
      answer = "still privileged";
    } else {
      answer = work();
    }
    bool sent = write(fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    // _exit skips atexit handlers and flushing stdio buffers copied from the parent; a short write
    // makes the exit status 1, which the parent turns into "child failed".
    _exit(sent ? 0 : 1);
  }
  // The parent closes its write end, otherwise read_all would never see end of file.
  close(fds[1]);
  // Reading before waitpid keeps a child whose answer fills the pipe from blocking forever.
  std::string answer = read_all(fds[0]);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + answer;
  return answer;
}

std::string run_unprivileged(const std::function<std::string()>& work) {
  auto account = unprivileged_account();
  if (!account) return "no unprivileged user on this machine";
  return run_as(*account, work);
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    // Standard output and error go to the pipes before exec, so the program writes into them
    // directly.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // Overlay variables are added to the environment the child inherited, replacing any of the
    // same name.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails, for example when the program is not found on PATH; 127 is
    // the shell's code for that case.
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  // Outputs here are small; reading one pipe after the other cannot deadlock.
  result.out = read_all(out_pipe[0]);
  result.err = read_all(err_pipe[0]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal death is reported as 128 plus its number, as shells do: SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace chatbloomed::fixture
