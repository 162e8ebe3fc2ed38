/*
 * Splits a schema dump into whole SQL statements and sorts each into tables, indexes or triggers,
 * so a build can create tables, load rows, and only then add indexes and triggers. SQLite's own
 * sqlite_ tables are dropped, since SQLite creates them itself.
 */
#include "demo_build_db.h"

namespace chatbloomed::demo {

SchemaParts split_schema(std::string_view schema) {
  SchemaParts parts;
  std::string statement;
  std::size_t pos = 0;
  while (pos < schema.size()) {
    std::size_t end = schema.find('\n', pos);
    if (end == std::string_view::npos) end = schema.size();
    std::string_view line = schema.substr(pos, end - pos);
    pos = end + 1;
    // Blank and "--" lines are skipped only between statements; inside a statement they are kept
    // as they stand.
    if (statement.empty() && (line.empty() || line.substr(0, 2) == "--")) continue;
    statement += line;
    statement += '\n';
    // Lines pile up until sqlite3_complete sees a whole statement, so a trigger body spread over
    // many lines stays one entry.
    if (!sqlite3_complete(statement.c_str())) continue;
    // sqlite_sequence and sqlite_stat1 belong to SQLite, which makes them itself.
    if (statement.find("TABLE sqlite_") != std::string::npos) {
    } else if (statement.rfind("CREATE INDEX", 0) == 0 || statement.rfind("CREATE UNIQUE INDEX", 0) == 0) {
      parts.indexes.push_back(statement);
    } else if (statement.rfind("CREATE TRIGGER", 0) == 0) {
      parts.triggers.push_back(statement);
    } else {
      // Anything not an index or trigger, views included, lands with the tables.
      parts.tables.push_back(statement);
    }
    statement.clear();
  }
  return parts;
}

}  // namespace chatbloomed::demo
