/*
 * Decides whether this Mac's Messages store can be read by trying, in order, to find it, stat it,
 * open it read-only and step one COUNT(*) query, and stops at the first step that fails.
 * reason_for_failure turns a failed open, prepare or step into a reason from SQLite's result code.
 * to_json writes the resulting status for the page.
 */
#include "app/access_check.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/sqlite_db.h"
#include "sources/source.h"

namespace chatbloomed::app {

PermissionStatus check_permissions() {
  auto mac = sources::this_mac();
  // No source for this Mac is reported like a missing file, before any file is touched.
  if (!mac) return {false, "not_found"};
  const std::string* path = &mac->messages_db;

  // Only the presence of metadata matters; stat follows symbolic links, so a
  // dangling link counts as missing.
  struct stat info {};
  if (stat(path->c_str(), &info) != 0) return {false, "not_found"};

  int open_code = SQLITE_OK;
  // The Result carries only the message, so open_code is given to open_readonly to receive
  // SQLite's result code for reason_for_failure.
  auto db = base::Database::open_readonly(*path, open_code);
  if (!db) return {false, reason_for_failure(AccessStage::open, open_code, db.error())};
  auto stmt = db.value().prepare("SELECT COUNT(*) FROM message LIMIT 1");
  // A failed prepare takes its code from the connection, but a failed step takes it from the
  // statement.
  if (!stmt) return {false, reason_for_failure(AccessStage::query, db.value().error_code(), stmt.error())};
  if (stmt.value().step() != base::Step::row) {
    return {false, reason_for_failure(AccessStage::query, stmt.value().error_code(), stmt.value().error_message())};
  }
  return {true, "ok"};
}

std::string reason_for_failure(AccessStage stage, int code, std::string_view text) {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT (517) masks to 5,
  // SQLITE_BUSY, and so gives "busy: ".
  switch (code & 0xff) {
    case SQLITE_AUTH:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return "permission_denied";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "busy: " + std::string(text);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "damaged: " + std::string(text);
    default:
      // The stage only changes the prefix of codes that no case above names.
      return (stage == AccessStage::open ? "error: " : "query_error: ") + std::string(text);
  }
}

std::string to_json(const PermissionStatus& status) {
  // ordered_json keeps hasAccess before reason, as the page expects.
  nlohmann::ordered_json json{{"hasAccess", status.has_access}, {"reason", status.reason}};
  // A HOME that is not UTF-8 can reach the reason through SQLite's message.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace chatbloomed::app
