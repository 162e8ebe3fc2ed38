#include "base/sqlite_db.h"

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <vector>

namespace chatbloomed::base {

namespace {
std::atomic<std::chrono::milliseconds::rep> g_busy_timeout_ms{kDefaultBusyTimeout.count()};
}  // namespace

std::chrono::milliseconds busy_timeout() {
  return std::chrono::milliseconds(g_busy_timeout_ms.load());
}
void set_busy_timeout(std::chrono::milliseconds timeout) {
  g_busy_timeout_ms.store(timeout.count());
}

void Database::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}
void Statement::Finalizer::operator()(sqlite3_stmt* stmt) const {
  sqlite3_finalize(stmt);
}

namespace {

// A path as an SQLite URI file name: every byte that is not unreserved or a
// slash is percent-encoded, so a folder name holding '?', '#' or '%' cannot
// add parameters or cut the path short.
std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xf];
    }
  }
  return uri;
}

// A connection and its statements stay on the thread that opened them, so
// SQLite need not take its connection mutex on every step and column read,
// which costs a tenth of a large read.
constexpr int kOneThread = SQLITE_OPEN_NOMUTEX;

}  // namespace

Result<Database> Database::open_readonly(std::string_view path) {
  int ignored = SQLITE_OK;
  return open(path, FileKind::live, ignored);
}

Result<Database> Database::open_readonly(std::string_view path, int& failure_code) {
  return open(path, FileKind::live, failure_code);
}

Result<Database> Database::open_immutable(std::string_view path) {
  int ignored = SQLITE_OK;
  return open(path, FileKind::immutable, ignored);
}

Result<Database> Database::open(std::string_view path, FileKind kind, int& failure_code) {
  std::string c_path(path);
  if (c_path.find('\0') != std::string::npos) {
    failure_code = SQLITE_MISUSE;
    return failure("unable to open database file: path contains a NUL byte");
  }
  sqlite3* raw = nullptr;
  int rc = kind == FileKind::immutable
               ? sqlite3_open_v2((file_uri(c_path) + "?immutable=1").c_str(), &raw,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | kOneThread, nullptr)
               : sqlite3_open_v2(c_path.c_str(), &raw, SQLITE_OPEN_READONLY | kOneThread, nullptr);
  // SQLite hands back a connection even when the open fails; own it first so
  // it is closed on every path.
  Database db(raw);
  if (rc != SQLITE_OK) {
    failure_code = raw ? sqlite3_extended_errcode(raw) : rc;
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    if (rc == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_CANTOPEN) message += ": " + c_path;
    return failure(std::move(message));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(busy_timeout().count()));
  return db;
}

int Database::error_code() const {
  return sqlite3_extended_errcode(m_db.get());
}

Result<Statement> Database::prepare(std::string_view sql) const {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK || raw == nullptr) return failure(sqlite3_errmsg(m_db.get()));
  return stmt;
}

Result<Statement> Database::prepare(std::string_view sql, std::initializer_list<std::int64_t> values) const {
  return prepare(sql, std::span<const std::int64_t>(values.begin(), values.size()));
}

Result<Statement> Database::prepare(std::string_view sql, std::span<const std::int64_t> values) const {
  auto stmt = prepare(sql);
  if (!stmt) return stmt;
  int index = 1;
  for (std::int64_t value : values) {
    if (!stmt.value().bind_int64(index++, value)) return failure(stmt.value().error_message());
  }
  return stmt;
}

namespace {

// Runs a probe that reads the store's schema, bound to `values`: true iff
// it gives a row, false iff it runs to the end without one.
Result<bool> probe(const Database& db, std::string_view sql, const std::vector<std::string_view>& values,
                   const std::function<bool(const Statement&)>& matches) {
  auto stmt = db.prepare(sql);
  if (!stmt) return failure(stmt.error());
  Statement& s = stmt.value();
  int index = 1;
  for (std::string_view value : values) {
    if (!s.bind_text(index++, value)) return failure(s.error_message());
  }
  for (;;) {
    switch (s.step()) {
      case Step::row:
        if (matches(s)) return true;
        continue;
      case Step::done:
        return false;
      case Step::error:
        return failure(s.error_message());
    }
  }
}

}  // namespace

Result<bool> Database::table_has_column(std::string_view table, std::string_view column) const {
  return probe(*this, "SELECT name FROM pragma_table_info(?)", {table},
               [column](const Statement& row) { return row.text(0) == column; });
}

Result<bool> Database::has_index_on(std::string_view table, std::string_view column) const {
  return has_index_on(table, {column});
}

Result<bool> Database::has_index_on(std::string_view table, std::initializer_list<std::string_view> columns) const {
  // A partial index is only used where the query implies its WHERE clause,
  // so it can't stand in for a search the caller counts on.
  std::string sql = "SELECT 1 FROM pragma_index_list(?1) AS l WHERE l.partial = 0";
  int parameter = 2;
  for (std::size_t seqno = 0; seqno < columns.size(); ++seqno) {
    sql += " AND (SELECT i.name FROM pragma_index_info(l.name) AS i WHERE i.seqno = " + std::to_string(seqno) +
           ") = ?" + std::to_string(parameter++);
  }
  std::vector<std::string_view> values{table};
  values.insert(values.end(), columns.begin(), columns.end());
  return probe(*this, sql + " LIMIT 1", values, [](const Statement&) { return true; });
}

Result<bool> Database::stores_whole_numbers_as_integers(std::string_view table, std::string_view column) const {
  // SQLite's affinity rules, in their order: "INT" gives INTEGER; text,
  // blob (or no type) and real types come next; anything else is NUMERIC.
  return probe(*this, "SELECT upper(type) FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE", {table, column},
               [](const Statement& row) {
                 const std::string type(row.text(0).value_or(""));
                 auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
                 if (has("INT")) return true;
                 return !(type.empty() || has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || has("REAL") ||
                          has("FLOA") || has("DOUB"));
               });
}

bool Statement::bind_int64(int index, std::int64_t value) {
  return sqlite3_bind_int64(m_stmt.get(), index, value) == SQLITE_OK;
}

bool Statement::bind_text(int index, std::string_view value) {
  // SQLite binds NULL for a null pointer; an empty view is still text.
  const char* bytes = value.data() ? value.data() : "";
  return sqlite3_bind_text64(m_stmt.get(), index, bytes, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

Step Statement::step() {
  switch (sqlite3_step(m_stmt.get())) {
    case SQLITE_ROW:
      return Step::row;
    case SQLITE_DONE:
      return Step::done;
    default:
      return Step::error;
  }
}

std::string Statement::error_message() const {
  return sqlite3_errmsg(sqlite3_db_handle(m_stmt.get()));
}
int Statement::error_code() const {
  return sqlite3_extended_errcode(sqlite3_db_handle(m_stmt.get()));
}

bool Statement::is_blob(int column) const {
  return sqlite3_column_type(m_stmt.get(), column) == SQLITE_BLOB;
}

std::optional<std::int64_t> Statement::integer(int column) const {
  // One look-up of the column for both questions: a large read asks this
  // millions of times. The value is used at once, on the statement's own
  // thread, as SQLite allows for a column's value.
  sqlite3_value* value = sqlite3_column_value(m_stmt.get(), column);
  if (sqlite3_value_type(value) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_value_int64(value);
}

std::optional<double> Statement::real(int column) const {
  if (sqlite3_column_type(m_stmt.get(), column) != SQLITE_FLOAT) return std::nullopt;
  return sqlite3_column_double(m_stmt.get(), column);
}

std::optional<std::string_view> Statement::text(int column) const {
  // One look-up of the column, as for integer().
  sqlite3_value* value = sqlite3_column_value(m_stmt.get(), column);
  if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
  int n = sqlite3_value_bytes(value);
  return std::string_view(p ? p : "", static_cast<std::size_t>(n));
}

std::optional<std::string_view> Statement::blob(int column) const {
  if (!is_blob(column)) return std::nullopt;
  const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt.get(), column));
  int n = sqlite3_column_bytes(m_stmt.get(), column);
  return std::string_view(p ? p : "", static_cast<std::size_t>(n));
}

}  // namespace chatbloomed::base
