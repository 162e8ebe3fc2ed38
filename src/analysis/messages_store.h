// The one way the analysis reaches the Messages store: find it under the
// home directory and open it read-only, failing with the texts the page
// shows for every read of the store.
#pragma once

#include "base/result.h"
#include "base/sqlite_db.h"

namespace chatbloomed::analysis {

// The open store, or "Could not find Messages database" (no home directory)
// or "Failed to open database: " followed by SQLite's message.
base::Result<base::Database> open_messages_store();

}  // namespace chatbloomed::analysis
