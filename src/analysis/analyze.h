// analyze_messages: one calendar year of the Messages store turned into the
// year review record. Opens its own read-only connection, closes it before
// returning, and shares nothing with other calls, so calls may run on any
// thread (one call per thread at a time).
#pragma once

#include <cstdint>

#include "analysis/stats.h"
#include "base/result.h"
#include "groups/group_chats.h"
#include "sources/source.h"

namespace chatbloomed::analysis {

// The record, or one error text: "Could not find Messages database",
// "Failed to open database: <sqlite message>", or SQLite's message alone.
base::Result<BloomedStats> analyze_messages(std::int32_t year);

// How the store is read. Both ways give the same record; the full forms exist
// so tests and benchmarks can compare them with the narrowed ones.
struct ReadOptions {
  // Read only the messages whose date can fall in the year, through the date
  // index, instead of every message.
  bool narrow_messages = true;
  // Use the cheaper forms of the group queries.
  groups::Narrowing narrow_groups = groups::Narrowing::on;
};
// Every message and the full group forms: what the narrowed reads are
// checked against.
inline constexpr ReadOptions kFullReads{.narrow_messages = false, .narrow_groups = groups::Narrowing::off};

base::Result<BloomedStats> analyze_messages(std::int32_t year, const ReadOptions& options);

// The same for the Messages store and the Contacts of `source` (this Mac or
// an iPhone backup); the errors after "Could not find Messages database".
base::Result<BloomedStats> analyze_messages(std::int32_t year, const sources::Source& source,
                                            const ReadOptions& options = ReadOptions{});

}  // namespace chatbloomed::analysis
