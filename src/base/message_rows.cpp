/*
 * Builds the SQL condition that keeps only exchanged messages from a store's message table.
 * probe_message_rows checks, per connection, which of the distinguishing columns exist. When both
 * date_edited and message_summary_info are there, it also registers a SQL function backed by
 * summary_lists_unsent_parts. MessageRowTest::sql then writes those checks into a WHERE fragment.
 * A fragment is only usable on the connection it was probed on, because it may call the function
 * registered there by name.
 */
#include "base/message_rows.h"

#include <sqlite3.h>

#include "base/property_list.h"

namespace chatbloomed::base {
namespace {

constexpr const char* kUnsentPartsFunction = "chatbloomed_unsent_parts";

// A NULL or empty summary yields a null blob pointer and reads as having no unsent parts, so the
// row still counts as a message.
void unsent_parts(sqlite3_context* context, int, sqlite3_value** values) {
  const void* bytes = sqlite3_value_blob(values[0]);
  const int size = sqlite3_value_bytes(values[0]);
  const bool unsent = bytes && summary_lists_unsent_parts(
                                   std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size)));
  sqlite3_result_int(context, unsent ? 1 : 0);
}

// Only statements the product prepares may call it, never the store's own
// views or triggers.
bool register_unsent_parts(const Database& db) {
  // SQLITE_DIRECTONLY is what keeps views and triggers from calling the function; DETERMINISTIC
  // lets SQLite treat equal inputs as giving equal results.
  return sqlite3_create_function_v2(db.handle(), kUnsentPartsFunction, 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr, &unsent_parts,
                                    nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

bool summary_lists_unsent_parts(std::string_view summary_info) {
  auto summary = read_property_list(summary_info);
  if (!summary || !summary.value().is_object()) return false;
  auto parts = summary.value().find("rp");
  // A missing, null or empty "rp" counts as none. Any other value, including a non-array such as a
  // number, counts as unsent parts.
  return parts != summary.value().end() && !parts->is_null() && !(parts->is_array() && parts->empty());
}

std::string MessageRowTest::sql(std::string_view alias) const {
  const std::string column_of = std::string(alias) + ".";
  std::string test;
  auto add = [&](const char* column) {
    if (!test.empty()) test += " AND ";
    // COALESCE makes NULL count as 0. For example, alias m adds "COALESCE(m.item_type, 0) = 0".
    test += "COALESCE(" + column_of + column + ", 0) = 0";
  };
  if (has_reaction_type) add("associated_message_type");
  if (has_item_type) add("item_type");
  // CASE reads the summary only for the rare edited rows without text.
  if (has_unsent_parts) {
    if (!test.empty()) test += " AND ";
    test += "CASE WHEN COALESCE(" + column_of + "text, '') = '' AND COALESCE(" + column_of +
            "date_edited, 0) != 0 THEN NOT " + kUnsentPartsFunction + "(" + column_of +
            "message_summary_info) ELSE 1 END";
  }
  // With only the reaction and item columns and alias m, the result is
  // "(COALESCE(m.associated_message_type, 0) = 0 AND COALESCE(m.item_type, 0) = 0)".
  return test.empty() ? "1" : "(" + test + ")";
}

Result<MessageRowTest> probe_message_rows(const Database& db) {
  auto reaction_type = db.table_has_column("message", "associated_message_type");
  if (!reaction_type) return failure(reaction_type.error());
  auto item_type = db.table_has_column("message", "item_type");
  if (!item_type) return failure(item_type.error());
  auto date_edited = db.table_has_column("message", "date_edited");
  if (!date_edited) return failure(date_edited.error());
  auto summary_info = db.table_has_column("message", "message_summary_info");
  if (!summary_info) return failure(summary_info.error());
  // A missing column is not an error; only a failed probe is. If registration fails,
  // has_unsent_parts stays false, so sql never names a function the connection lacks.
  const bool unsent = date_edited.value() && summary_info.value() && register_unsent_parts(db);
  return MessageRowTest{reaction_type.value(), item_type.value(), unsent};
}

}  // namespace chatbloomed::base
