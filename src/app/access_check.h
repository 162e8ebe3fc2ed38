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
  // "ok", "not_found", "permission_denied", "busy: <text>", "damaged: <text>",
  // "error: <text>" or "query_error: <text>", the text being SQLite's
  // message as given.
  std::string reason;
};

// Opens ~/Library/Messages/chat.db read-only, runs one COUNT(*) over
// `message`, and closes the connection before answering.
PermissionStatus check_permissions();

// Where a check failed: opening the store, or preparing or stepping the
// query (where the -wal and -shm files are first opened).
enum class AccessStage { open, query };

// The reason for a failure with SQLite's extended result code `code` and
// message `text`, told by the code, never by the words: macOS's privacy
// guard shows as SQLITE_AUTH, SQLITE_PERM or SQLITE_CANTOPEN at either
// stage, and any of them is "permission_denied"; busy or locked is
// "busy: " + text; corrupt or not a database is "damaged: " + text; anything
// else "error: " (open) or "query_error: " (query) + text.
std::string reason_for_failure(AccessStage stage, int code, std::string_view text);

// {"hasAccess":…,"reason":…}, compact, in that order.
std::string to_json(const PermissionStatus& status);

}  // namespace chatbloomed::app
