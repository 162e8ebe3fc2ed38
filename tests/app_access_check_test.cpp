// The access check against real files in a temporary HOME. The two answers
// that depend on who is asking (no account at all, a file the user may not
// read) run in a forked child that drops to another user: as root, file
// modes stop nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/access_check.h"
#include "app/commands.h"
#include "support/fixture_store.h"

namespace chatbloomed::app {
namespace {

namespace fs = std::filesystem;
using fixture::MessagesStore;
using fixture::SqliteFile;
using fixture::TempHome;

std::string check() {
  return to_json(check_permissions());
}

std::string denied(const std::string& reason) {
  return nlohmann::ordered_json{{"hasAccess", false}, {"reason", reason}}.dump();
}

// Damaged stores (empty, not a database, a folder, missing tables) are in
// the broken-store table, with the analysis's answer beside the check's.
TEST(AccessCheck, AnswersFromTheStoreOnDisk) {
  struct Case {
    const char* name;
    std::function<void(const TempHome&)> make;
    std::string expected;
  };
  const Case cases[] = {
      {"no file", [](const TempHome&) {}, denied("not_found")},
      {"dangling link",
       [](const TempHome& home) {
         fs::create_directories(home.messages_db().parent_path());
         fs::create_symlink(home.path() / "elsewhere.db", home.messages_db());
       },
       denied("not_found")},
      {"empty message table", [](const TempHome& home) { MessagesStore store(home); },
       R"({"hasAccess":true,"reason":"ok"})"},
      {"link to a store",
       [](const TempHome& home) {
         MessagesStore store(home.path() / "real.db");
         fs::create_directories(home.messages_db().parent_path());
         fs::create_symlink(home.path() / "real.db", home.messages_db());
       },
       R"({"hasAccess":true,"reason":"ok"})"},
      // The reason keeps the letter case of SQLite's text.
      {"message is a view of a dropped table",
       [](const TempHome& home) {
         SqliteFile file(home.messages_db());
         file.exec(
             "CREATE TABLE MissingTable(x); CREATE VIEW message AS SELECT * FROM MissingTable;"
             "DROP TABLE MissingTable;");
       },
       denied("query_error: no such table: main.MissingTable")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    fs::create_directories(home.messages_db().parent_path());
    c.make(home);
    EXPECT_EQ(check(), c.expected);
  }
}

TEST(AccessCheck, ExtraArgumentsChangeNothing) {
  TempHome home;
  MessagesStore store(home);
  for (const char* message : {R"({"cmd":"check_permissions"})", R"({"cmd":"check_permissions","args":{"year":2025}})",
                              R"({"cmd":"check_permissions","args":"junk"})"}) {
    SCOPED_TRACE(message);
    Command command = route_message(message);
    // A locked store can keep the check waiting: it never runs on the window's thread.
    EXPECT_TRUE(command.is_slow());
    Reply reply = command.run();
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, R"({"hasAccess":true,"reason":"ok"})");
  }
}

// The reason is told by SQLite's code, never its words: an authorizer's
// refusal is what macOS's privacy guard gives, and reads "not authorized".
TEST(AccessCheck, FailuresAreToldByTheirCode) {
  TempHome home;
  MessagesStore store(home);
  sqlite3_set_authorizer(
      store.handle(),
      [](void*, int action, const char*, const char*, const char*, const char*) {
        return action == SQLITE_READ ? SQLITE_DENY : SQLITE_OK;
      },
      nullptr);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_NE(sqlite3_prepare_v2(store.handle(), "SELECT COUNT(*) FROM message", -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_finalize(stmt);
  const int refused = sqlite3_extended_errcode(store.handle());
  ASSERT_EQ(refused, SQLITE_AUTH);

  struct Case {
    AccessStage stage;
    int code;
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {AccessStage::query, refused, sqlite3_errmsg(store.handle()), "permission_denied"},
      {AccessStage::open, SQLITE_CANTOPEN, "unable to open database file: /x", "permission_denied"},
      {AccessStage::query, SQLITE_PERM, "access permission denied", "permission_denied"},
      // Extended codes count by their primary code.
      {AccessStage::query, SQLITE_BUSY_SNAPSHOT, "database is locked", "busy: database is locked"},
      {AccessStage::open, SQLITE_LOCKED_SHAREDCACHE, "database table is locked", "busy: database table is locked"},
      {AccessStage::query, SQLITE_CORRUPT_INDEX, "database disk image is malformed",
       "damaged: database disk image is malformed"},
      {AccessStage::query, SQLITE_NOTADB, "file is not a database", "damaged: file is not a database"},
      // Only the code decides: these words once meant a refusal.
      {AccessStage::open, SQLITE_IOERR_READ, "Unable To Open: AUTHORIZATION", "error: Unable To Open: AUTHORIZATION"},
      {AccessStage::query, SQLITE_ERROR, "no such table: message", "query_error: no such table: message"},
      {AccessStage::open, SQLITE_MISUSE, "path contains a NUL byte", "error: path contains a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(reason_for_failure(c.stage, c.code, c.text), c.reason);
  }
}

// The access check's reason in a child that has become `account` when we
// are root, with HOME left as is or unset.
std::string reason_as(const fixture::Account& account, bool unset_home) {
  return fixture::run_as(account, [unset_home] {
    if (unset_home) unsetenv("HOME");
    return check_permissions().reason;
  });
}

TEST(AccessCheck, UnreadableStoreIsPermissionDenied) {
  TempHome home;
  { MessagesStore store(home); }
  // Let the other user reach the file, but not read it.
  for (fs::path dir = home.messages_db().parent_path(); dir != home.path().parent_path(); dir = dir.parent_path()) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  fs::permissions(home.messages_db(), fs::perms::none);

  auto account = fixture::unprivileged_account();
  ASSERT_TRUE(account) << "no unprivileged user to drop to";
  EXPECT_EQ(reason_as(*account, /*unset_home=*/false), "permission_denied");
}

TEST(AccessCheck, NoHomeDirectoryIsNotFound) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to become a user without an account record";
  // A user id that no account record names: no HOME, nothing to fall back on.
  EXPECT_EQ(reason_as(fixture::account_without_record(), /*unset_home=*/true), "not_found");
}

}  // namespace
}  // namespace chatbloomed::app
