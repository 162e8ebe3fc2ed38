#include "base/message_rows.h"

namespace chatbloomed::base {

std::string MessageRowTest::sql(std::string_view alias) const {
  const std::string column_of = std::string(alias) + ".";
  std::string test;
  auto add = [&](const char* column) {
    if (!test.empty()) test += " AND ";
    test += "COALESCE(" + column_of + column + ", 0) = 0";
  };
  if (has_reaction_type) add("associated_message_type");
  if (has_item_type) add("item_type");
  return test.empty() ? "1" : "(" + test + ")";
}

Result<MessageRowTest> probe_message_rows(const Database& db) {
  auto reaction_type = db.table_has_column("message", "associated_message_type");
  if (!reaction_type) return failure(reaction_type.error());
  auto item_type = db.table_has_column("message", "item_type");
  if (!item_type) return failure(item_type.error());
  return MessageRowTest{reaction_type.value(), item_type.value()};
}

}  // namespace chatbloomed::base
