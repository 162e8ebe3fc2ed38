// Thin RAII owners for read-only SQLite connections and prepared statements.
//
// Every connection of the product is opened with SQLITE_OPEN_READONLY alone
// (no create, no URI names), extended result codes on and the busy timeout
// below. A Database or Statement belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace chatbloomed::base {

class Statement;

// How long a connection waits for another process's lock before its query
// fails with "database is locked". The product keeps the default; tests
// shorten it to meet a locked store sooner. Read when a connection opens;
// safe on any thread.
inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};
std::chrono::milliseconds busy_timeout();
void set_busy_timeout(std::chrono::milliseconds timeout);

// A connection is used on one thread at a time: the thread that opened it,
// or one it was handed to whole.
class Database {
 public:
  // Opens `path` read-only. On failure the error is SQLite's own message
  // (for a file it cannot open, followed by ": " and the path). A path
  // holding a NUL byte fails without calling SQLite.
  static Result<Database> open_readonly(std::string_view path);
  // Opens `path` read-only as a file that nothing changes while it is open:
  // a copy such as an iPhone backup's. SQLite then takes no lock and never
  // opens or creates a journal, -wal or -shm file beside it, so a folder on
  // read-only media, or one that must stay byte-identical, is left exactly
  // as it was. A symbolic link at `path` is refused. Errors as above.
  static Result<Database> open_immutable(std::string_view path);
  // The same, and on failure `failure_code` gets SQLite's result code for
  // it (SQLITE_MISUSE for a path holding a NUL byte).
  static Result<Database> open_readonly(std::string_view path, int& failure_code);

  // Prepares one statement. The error is SQLite's message alone.
  Result<Statement> prepare(std::string_view sql) const;
  // The same with ?1, ?2, ... bound to `values` in order; the error is
  // SQLite's message, from preparing or binding.
  Result<Statement> prepare(std::string_view sql, std::initializer_list<std::int64_t> values) const;
  Result<Statement> prepare(std::string_view sql, std::span<const std::int64_t> values) const;

  // Whether `table` has a column named `column`; a table that does not
  // exist has none. The error is SQLite's message when the probe itself
  // fails (a locked or damaged store), never a "no".
  Result<bool> table_has_column(std::string_view table, std::string_view column) const;
  // Whether some index of `table` covering every row (not a partial one)
  // has `columns` as its first columns, in that order; errors as for
  // table_has_column.
  Result<bool> has_index_on(std::string_view table, std::string_view column) const;
  Result<bool> has_index_on(std::string_view table, std::initializer_list<std::string_view> columns) const;
  // Whether `column` of `table` is declared with INTEGER or NUMERIC
  // affinity, so that every whole number written to it, and text that reads
  // as one, is stored as an integer; a REAL left there has a fraction.
  Result<bool> stores_whole_numbers_as_integers(std::string_view table, std::string_view column) const;

  // The extended result code of the connection's latest failure (after a
  // failed prepare, for instance).
  int error_code() const;

  sqlite3* handle() const { return m_db.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit Database(sqlite3* db) : m_db(db) {}
  // Which of open_readonly and open_immutable is asked for.
  enum class FileKind { live, immutable };
  static Result<Database> open(std::string_view path, FileKind kind, int& failure_code);
  std::unique_ptr<sqlite3, Closer> m_db;
};

enum class Step { row, done, error };

class Statement {
 public:
  // Bind ?`index` (from 1); false iff SQLite refused, and then
  // error_message() says why. Text is copied.
  [[nodiscard]] bool bind_int64(int index, std::int64_t value);
  [[nodiscard]] bool bind_text(int index, std::string_view value);
  // Steps once; on Step::error, error_message() says why.
  Step step();
  std::string error_message() const;
  // The extended result code of the latest failure.
  int error_code() const;

  bool is_blob(int column) const;
  // The column as an integer when SQLite stores it as one.
  std::optional<std::int64_t> integer(int column) const;
  // The column as a double when SQLite stores it as a REAL.
  std::optional<double> real(int column) const;
  // The column's bytes when SQLite stores it as TEXT (not checked for UTF-8).
  std::optional<std::string_view> text(int column) const;
  // The column's bytes when SQLite stores it as a BLOB (empty for a zero-length blob).
  std::optional<std::string_view> blob(int column) const;

  sqlite3_stmt* handle() const { return m_stmt.get(); }

 private:
  friend class Database;
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
  std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
};

}  // namespace chatbloomed::base
