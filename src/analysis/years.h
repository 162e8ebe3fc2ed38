// list_years: which local calendar years of the Messages store hold messages,
// and how many each, so a year can be chosen before it is analysed. A year's
// count is the totalMessages its analysis gives: the same time rules, the
// same rows skipped. Opens its own read-only connection and closes it before
// returning; calls may run on any thread (one call per thread at a time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/sqlite_db.h"
#include "sources/source.h"

namespace chatbloomed::analysis {

struct YearCount {
  std::int32_t year = 0;
  std::int64_t messages = 0;

  friend bool operator==(const YearCount&, const YearCount&) = default;
};

// Every year with at least one message, newest first; empty when none has.
// Errors are those of analyze_messages: "Could not find Messages database",
// "Failed to open database: <sqlite message>", or SQLite's message alone.
base::Result<std::vector<YearCount>> list_years();

struct YearListOptions {
  // Count the rows that lie far from every New Year inside SQLite, through
  // the date index, instead of one by one in one pass over the table. Only
  // takes effect when the store has that index and no column that tells
  // messages from other rows, so that the count reads the index alone; both
  // ways give the same list.
  bool count_through_index = true;
};

base::Result<std::vector<YearCount>> list_years(const YearListOptions& options);

// The same for the Messages store of `source` (this Mac or an iPhone backup).
base::Result<std::vector<YearCount>> list_years(const sources::Source& source,
                                                const YearListOptions& options = YearListOptions{});
// The messages of local calendar `year` as list_years counts them, on an
// open connection, reading only the dates that can fall in that year. The
// error is SQLite's message.
base::Result<std::int64_t> count_year_messages(const base::Database& db, std::int32_t year);

// [{"year":Y,"messages":N},...] in the list's order, compact.
std::string to_json(const std::vector<YearCount>& years);

}  // namespace chatbloomed::analysis
