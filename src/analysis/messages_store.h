// The one way the analysis reaches the Messages store: open the store its
// source names, read-only, failing with the texts the page shows for every
// read of the store.
#pragma once

#include "base/result.h"
#include "base/sqlite_db.h"
#include "sources/source.h"

namespace chatbloomed::analysis {

// This Mac's store, or "Could not find Messages database" (no home
// directory), or the failure of the next one.
base::Result<base::Database> open_messages_store();
// The store of `source`, or "Failed to open database: " followed by SQLite's
// message.
base::Result<base::Database> open_messages_store(const sources::Source& source);

// This Mac as a source, or "Could not find Messages database".
base::Result<sources::Source> this_mac_source();

}  // namespace chatbloomed::analysis
