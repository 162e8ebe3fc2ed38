// The access check: can the Messages store be read at all? Answers with a
// PermissionStatus that the page uses to choose between starting the
// analysis, the "not found" screen and the permission screen. Never fails as
// a call: every trouble becomes a reason. Safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace chatbloomed::app {

struct PermissionStatus {
  bool has_access = false;
  // "ok", "not_found", "permission_denied", "error: <text>" or
  // "query_error: <text>", the text being SQLite's message as given.
  std::string reason;
};

// Opens ~/Library/Messages/chat.db read-only, runs one COUNT(*) over
// `message`, and closes the connection before answering.
PermissionStatus check_permissions();

// The reason for a failed open: "permission_denied" when the lower-cased text
// holds "authorization" or "unable to open", else "error: " + the text as is.
std::string reason_for_open_failure(std::string_view failure);

// {"hasAccess":…,"reason":…}, compact, in that order.
std::string to_json(const PermissionStatus& status);

}  // namespace chatbloomed::app
