// Writable SQLite for building the demo stores (the product itself never
// writes): an insert statement with chained binds, a build connection tuned
// for speed over safety, and the schema dump split so that rows go in before
// indexes and triggers. Every failure throws std::runtime_error; a failed
// build is thrown away whole.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace chatbloomed::demo {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

class Insert {
 public:
  Insert(sqlite3* db, const char* sql) : m_db(db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(sql);
    m_stmt.reset(stmt);
  }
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
  void run() {
    if (sqlite3_step(m_stmt.get()) != SQLITE_DONE) fail("insert");
    sqlite3_reset(m_stmt.get());
  }

 private:
  Insert& check(int rc) {
    if (rc != SQLITE_OK) fail("bind");
    return *this;
  }
  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(m_db));
  }
  sqlite3* m_db;
  std::unique_ptr<sqlite3_stmt, StmtFinalizer> m_stmt;
};

class BuildDb {
 public:
  explicit BuildDb(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_db.reset(db);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot create " + path.string() + ": " + sqlite3_errstr(rc));
    // Nothing to protect while building: a failed build is thrown away.
    exec(
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
        "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-131072; PRAGMA threads=2;");
  }
  void exec(std::string_view sql) {
    char* error = nullptr;
    std::string statement(sql);
    if (sqlite3_exec(m_db.get(), statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      throw std::runtime_error(message + " in: " + statement.substr(0, 120));
    }
  }
  // Leaves the file as an ordinary rollback-journal database and closes it.
  void finish() {
    exec("PRAGMA journal_mode=DELETE;");
    m_db.reset();
  }
  sqlite3* get() const { return m_db.get(); }

 private:
  std::unique_ptr<sqlite3, DbCloser> m_db;
};

// The schema's statements in three groups, so that rows go in before the
// indexes are built and before the triggers could fire.
struct SchemaParts {
  std::vector<std::string> tables, indexes, triggers;
};

SchemaParts split_schema(std::string_view schema);

}  // namespace chatbloomed::demo
