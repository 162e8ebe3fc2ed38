// Writable SQLite for making stores (the product itself never writes one):
// a connection that creates its file, one-off statements with any SQLite
// value bound, an insert statement with chained binds for bulk rows, and the
// Messages schema dump split so that rows go in before indexes and triggers.
// Every failure throws std::runtime_error with SQLite's message; the
// connection is owned from the moment SQLite hands it over, so a constructor
// that throws still closes it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace chatbloomed::support {

struct Blob {
  std::string bytes;
};
// One SQLite value of any storage class.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// What a file is made for. Neither kind is ever a store someone keeps: a
// failed build is thrown away, so durability buys nothing.
enum class Build {
  // Small stores that tests and fuzzers then read, change and read again.
  fixture,
  // One bulk write, in an exclusive lock and without a journal; close it
  // with finish().
  bulk,
};

// An insert (or any statement without rows) prepared once and run many
// times. Text and blobs are bound without a copy: they must outlive run().
class Insert {
 public:
  Insert(sqlite3* db, const char* sql);
  Insert& null(int i) { return check(sqlite3_bind_null(m_stmt.get(), i)); }
  Insert& integer(int i, std::int64_t v) { return check(sqlite3_bind_int64(m_stmt.get(), i, v)); }
  Insert& text(int i, std::string_view v) {
    return check(sqlite3_bind_text(m_stmt.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
  }
  // Empty optional text binds NULL.
  Insert& text_or_null(int i, std::string_view v) { return v.empty() ? null(i) : text(i, v); }
  Insert& blob(int i, std::string_view v) {
    return check(sqlite3_bind_blob(m_stmt.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
  }
  Insert& value(int i, const Value& v);
  void run();

 private:
  Insert& check(int rc) {
    if (rc != SQLITE_OK) fail("bind");
    return *this;
  }
  [[noreturn]] void fail(const std::string& what);
  sqlite3* m_db;
  std::string m_sql;
  std::unique_ptr<sqlite3_stmt, StmtFinalizer> m_stmt;
};

class SqliteFile {
 public:
  // Opens or creates the file at `path`, making its folders.
  explicit SqliteFile(const std::filesystem::path& path, Build build = Build::fixture);

  void exec(std::string_view sql);
  // Runs one statement with `values` bound to ?1..?N; returns the last row id.
  std::int64_t run(const std::string& sql, const std::vector<Value>& values);
  // Leaves the file as an ordinary rollback-journal database and closes it.
  void finish();
  sqlite3* handle() const { return m_db.get(); }

 private:
  std::unique_ptr<sqlite3, DbCloser> m_db;
};

// The schema's statements in three groups, so that rows go in before the
// indexes are built and before the triggers could fire. SQLite's own tables
// (sqlite_sequence, sqlite_stat1) are left out: SQLite makes them itself.
struct SchemaParts {
  std::vector<std::string> tables, indexes, triggers;
};
SchemaParts split_schema(std::string_view schema);

// Every table, index and trigger of a current Mac's Messages store, as
// SQLite's .schema prints them (support/messages-schema.sql).
extern const std::string_view kMessagesSchema;

}  // namespace chatbloomed::support
