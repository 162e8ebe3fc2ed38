// Which rows of a Messages store's `message` table are messages people
// exchanged. Newer stores keep reactions, stickers and conversation events
// (renames, members joining, location sharing) as rows of their own; they
// are nobody's message and count nowhere. Stores differ in which of the
// columns that tell them apart they have, so the test is probed per
// connection and written into each statement that reads messages.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/sqlite_db.h"

namespace chatbloomed::base {

struct MessageRowTest {
  // message.associated_message_type: 0 (or NULL) an ordinary message, 1000 a
  // sticker placed, 2000-2007 a reaction, 3000-3007 its removal.
  bool has_reaction_type = false;
  // message.item_type: 0 (or NULL) an ordinary message, anything else an event.
  bool has_item_type = false;
  // message.date_edited and message.message_summary_info: a message taken
  // back keeps no text, has been edited, and lists its unsent parts under
  // "rp" in its summary. Only such rows have their summary read.
  bool has_unsent_parts = false;

  // A condition true for the rows of `alias` (a name of the message table in
  // the statement) that are messages; "1" when the store has neither column,
  // since then every row is one.
  std::string sql(std::string_view alias) const;
};

// Also lets the connection's statements ask a summary for unsent parts. The
// error is SQLite's message when the store cannot be probed.
Result<MessageRowTest> probe_message_rows(const Database& db);

// Whether a message_summary_info property list names unsent parts.
bool summary_lists_unsent_parts(std::string_view summary_info);

}  // namespace chatbloomed::base
