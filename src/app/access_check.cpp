#include "app/access_check.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/sqlite_db.h"
#include "base/unicode_text.h"
#include "sources/source.h"

namespace chatbloomed::app {

PermissionStatus check_permissions() {
  auto mac = sources::this_mac();
  if (!mac) return {false, "not_found"};
  const std::string* path = &mac->messages_db;

  // Only the presence of metadata matters; stat follows symbolic links, so a
  // dangling link counts as missing.
  struct stat info {};
  if (stat(path->c_str(), &info) != 0) return {false, "not_found"};

  auto db = base::Database::open_readonly(*path);
  if (!db) {
    std::string reason = reason_for_open_failure(db.error());
    return {false, std::move(reason)};
  }
  auto stmt = db.value().prepare("SELECT COUNT(*) FROM message LIMIT 1");
  if (!stmt) return {false, "query_error: " + stmt.error()};
  if (stmt.value().step() != base::Step::row) return {false, "query_error: " + stmt.value().error_message()};
  return {true, "ok"};
}

std::string reason_for_open_failure(std::string_view failure) {
  std::string lower = base::to_lower_full(failure);
  if (lower.find("authorization") != std::string::npos || lower.find("unable to open") != std::string::npos) {
    return "permission_denied";
  }
  return "error: " + std::string(failure);
}

std::string to_json(const PermissionStatus& status) {
  nlohmann::ordered_json json{{"hasAccess", status.has_access}, {"reason", status.reason}};
  // A HOME that is not UTF-8 can reach the reason through SQLite's message.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace chatbloomed::app
