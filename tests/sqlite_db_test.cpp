// The schema probes answer yes, no, or why they could not tell; immutable
// opens read the file they are given and nothing beside it.
#include "base/sqlite_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/fixture_store.h"

namespace chatbloomed::base {
namespace {

namespace fs = std::filesystem;

// "yes", "no", or "error: " and SQLite's message.
std::string answer(const Result<bool>& probe) {
  if (!probe) return "error: " + probe.error();
  return probe.value() ? "yes" : "no";
}

TEST(SchemaProbes, AFailedProbeIsAnErrorNotANo) {
  fixture::TempHome home;
  const fs::path store = home.path() / "store.db";
  {
    fixture::SqliteFile file(store);
    file.exec(
        "CREATE TABLE message (text TEXT, date INTEGER); CREATE INDEX message_idx_date ON message(date);"
        "CREATE TABLE chat_message_join (chat_id INTEGER, message_id int, loose);"
        "CREATE INDEX join_pair ON chat_message_join(chat_id, message_id);"
        "CREATE INDEX join_loose ON chat_message_join(loose) WHERE loose IS NOT NULL;");
  }
  const fs::path junk = home.path() / "junk.db";
  std::ofstream(junk) << std::string(4096, 'x');

  auto db = Database::open_readonly(store.string());
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(answer(db.value().table_has_column("message", "date")), "yes");
  EXPECT_EQ(answer(db.value().table_has_column("message", "attributedBody")), "no");
  EXPECT_EQ(answer(db.value().table_has_column("handle", "id")), "no");
  EXPECT_EQ(answer(db.value().has_index_on("message", "date")), "yes");
  EXPECT_EQ(answer(db.value().has_index_on("message", "text")), "no");
  EXPECT_EQ(answer(db.value().has_index_on("chat_message_join", {"chat_id", "message_id"})), "yes");
  EXPECT_EQ(answer(db.value().has_index_on("chat_message_join", {"message_id", "chat_id"})), "no");
  EXPECT_EQ(answer(db.value().has_index_on("chat_message_join", "loose")), "no");  // partial
  EXPECT_EQ(answer(db.value().stores_whole_numbers_as_integers("chat_message_join", "message_id")), "yes");
  EXPECT_EQ(answer(db.value().stores_whole_numbers_as_integers("chat_message_join", "loose")), "no");
  EXPECT_EQ(answer(db.value().stores_whole_numbers_as_integers("message", "text")), "no");

  auto broken = Database::open_readonly(junk.string());
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_EQ(answer(broken.value().table_has_column("message", "date")), "error: file is not a database");
  EXPECT_EQ(answer(broken.value().has_index_on("message", "date")), "error: file is not a database");
  EXPECT_EQ(answer(broken.value().stores_whole_numbers_as_integers("message", "date")),
            "error: file is not a database");
}

// A folder name is data: '?', '#' and '%' in it neither add URI parameters
// nor cut the path short, and a link in the file's place is refused.
TEST(ImmutableOpen, TakesAnyFolderNameAndNoLink) {
  fixture::TempHome home;
  const fs::path folder = home.path() / "Sam's ?mode=rwc#x %41 é";
  fs::create_directories(folder);
  {
    fixture::SqliteFile file(folder / "store.db");
    file.exec("CREATE TABLE t (x); INSERT INTO t VALUES (7); PRAGMA journal_mode=WAL;");
  }
  auto db = Database::open_immutable((folder / "store.db").string());
  ASSERT_TRUE(db) << db.error();
  auto stmt = db.value().prepare("SELECT x FROM t");
  ASSERT_TRUE(stmt) << stmt.error();
  ASSERT_EQ(stmt.value().step(), Step::row);
  EXPECT_EQ(stmt.value().integer(0), 7);
  // Nothing beside it: no -wal, -shm or journal.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  fs::create_symlink(folder / "store.db", folder / "link.db");
  EXPECT_FALSE(Database::open_immutable((folder / "link.db").string()));
  EXPECT_FALSE(Database::open_immutable((home.path() / "Sam's ").string()));
}

}  // namespace
}  // namespace chatbloomed::base
