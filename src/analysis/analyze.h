// analyze_messages: one calendar year of the Messages store turned into the
// year review record. Opens its own read-only connection, closes it before
// returning, and shares nothing with other calls, so calls may run on any
// thread (one call per thread at a time).
#pragma once

#include <cstdint>

#include "analysis/stats.h"
#include "base/result.h"
#include "base/sqlite_db.h"
#include "groups/group_chats.h"
#include "sources/source.h"

namespace chatbloomed::analysis {

// The record, or one error text: "Could not find Messages database",
// "Failed to open database: <sqlite message>", or SQLite's message alone.
base::Result<BloomedStats> analyze_messages(std::int32_t year);

// How a narrowed read reaches the year's messages.
enum class YearRead {
  // The cheaper of the two below for the store at hand (choose_year_read).
  cheapest,
  // Through the date index, in date order.
  date_order,
  // One pass over the message table in ROWID order, keeping the year's
  // messages compactly and putting them in date order in memory; the group
  // year figures are counted in the same pass.
  table_pass,
};

// How the store is read. Every way gives the same record; the full forms
// exist so tests and benchmarks can compare them with the narrowed ones.
struct ReadOptions {
  // Read only the messages whose date can fall in the year instead of every
  // message.
  bool narrow_messages = true;
  // Use the cheaper forms of the group queries.
  groups::Narrowing narrow_groups = groups::Narrowing::on;
  YearRead year_read = YearRead::cheapest;
};
// Every message and the full group forms: what the narrowed reads are
// checked against.
inline constexpr ReadOptions kFullReads{.narrow_messages = false, .narrow_groups = groups::Narrowing::off};

// The read that `YearRead::cheapest` makes of `year` on `db`: the table pass
// when the store has no date index, or when the date index holds at least a
// third as many entries within the year as the table has ROWIDs (counted no
// further than that); else the date-ordered read. The error is SQLite's
// message.
base::Result<YearRead> choose_year_read(const base::Database& db, std::int32_t year);

base::Result<BloomedStats> analyze_messages(std::int32_t year, const ReadOptions& options);

// The same for the Messages store and the Contacts of `source` (this Mac or
// an iPhone backup); the errors after "Could not find Messages database".
base::Result<BloomedStats> analyze_messages(std::int32_t year, const sources::Source& source,
                                            const ReadOptions& options = ReadOptions{});

}  // namespace chatbloomed::analysis
