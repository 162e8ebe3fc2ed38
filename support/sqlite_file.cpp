/*
 * Implements the writable SQLite helpers: a connection tuned for its build kind, a statement
 * reused across rows, and a schema splitter. Insert prepares once, takes binds by 1-based
 * parameter index, and run() steps then resets, so a caller binds and runs once per row.
 * SqliteFile::run wraps a throwaway Insert for single statements, and a bulk build must end with
 * finish() to restore a rollback journal before closing.
 */
#include "support/sqlite_file.h"

#include <stdexcept>

namespace chatbloomed::support {

Insert::Insert(sqlite3* db, const char* sql) : m_db(db), m_sql(sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  m_stmt.reset(stmt);
  if (rc != SQLITE_OK) fail("prepare");
}

Insert& Insert::value(int i, const Value& v) {
  sqlite3_stmt* stmt = m_stmt.get();
  if (std::holds_alternative<std::nullptr_t>(v)) return null(i);
  if (auto* n = std::get_if<std::int64_t>(&v)) return integer(i, *n);
  if (auto* d = std::get_if<double>(&v)) return check(sqlite3_bind_double(stmt, i, *d));
  if (auto* s = std::get_if<std::string>(&v)) return text(i, *s);
  return blob(i, std::get<Blob>(v).bytes);
}

void Insert::run() {
  int rc = sqlite3_step(m_stmt.get());
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail("run");
  // Resetting after every step lets the next row reuse the prepared statement; sqlite3_reset
  // leaves the bindings in place.
  sqlite3_reset(m_stmt.get());
}

void Insert::fail(const std::string& what) {
  throw std::runtime_error(what + " " + m_sql + ": " + sqlite3_errmsg(m_db));
}

SqliteFile::SqliteFile(const std::filesystem::path& path, Build build) {
  std::filesystem::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite may hand back a connection even when the open fails.
  m_db.reset(db);
  if (rc != SQLITE_OK) {
    throw std::runtime_error("cannot create " + path.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
  if (build == Build::bulk) {
    // A negative cache_size is in KiB, so -131072 asks for 128 MiB of page cache; with no journal
    // and no syncing, a crash mid-build leaves a file to discard.
    exec(
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
        "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-131072; PRAGMA threads=2;");
  } else {
    exec("PRAGMA synchronous=OFF");
  }
}

void SqliteFile::exec(std::string_view sql) {
  char* error = nullptr;
  const std::string statement(sql);
  if (sqlite3_exec(m_db.get(), statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // sqlite3_exec's own message is preferred and released with sqlite3_free; the thrown text
    // keeps only the statement's first 200 characters.
    std::string message = error ? error : sqlite3_errmsg(m_db.get());
    sqlite3_free(error);
    throw std::runtime_error(message + " in: " + statement.substr(0, 200));
  }
}

std::int64_t SqliteFile::run(const std::string& sql, const std::vector<Value>& values) {
  Insert statement(m_db.get(), sql.c_str());
  for (std::size_t i = 0; i < values.size(); ++i) statement.value(static_cast<int>(i + 1), values[i]);
  statement.run();
  // This is the connection's last inserted row id, so a statement that inserts nothing returns the
  // id from an earlier insert.
  return sqlite3_last_insert_rowid(m_db.get());
}

void SqliteFile::finish() {
  exec("PRAGMA journal_mode=DELETE;");
  m_db.reset();
}

SchemaParts split_schema(std::string_view schema) {
  SchemaParts parts;
  std::string statement;
  std::size_t pos = 0;
  while (pos < schema.size()) {
    std::size_t end = schema.find('\n', pos);
    if (end == std::string_view::npos) end = schema.size();
    std::string_view line = schema.substr(pos, end - pos);
    pos = end + 1;
    if (statement.empty() && (line.empty() || line.substr(0, 2) == "--")) continue;
    statement += line;
    statement += '\n';
    // Lines accumulate until sqlite3_complete sees a whole statement, so semicolons inside a
    // trigger's BEGIN ... END do not split it; blank and comment lines are skipped only between
    // statements.
    if (!sqlite3_complete(statement.c_str())) continue;
    // Statements naming an SQLite internal table fall into this empty branch and are dropped.
    if (statement.find("TABLE sqlite_") != std::string::npos) {
    } else if (statement.rfind("CREATE INDEX", 0) == 0 || statement.rfind("CREATE UNIQUE INDEX", 0) == 0) {
      parts.indexes.push_back(statement);
    } else if (statement.rfind("CREATE TRIGGER", 0) == 0) {
      parts.triggers.push_back(statement);
    } else {
      parts.tables.push_back(statement);
    }
    statement.clear();
  }
  return parts;
}

}  // namespace chatbloomed::support
