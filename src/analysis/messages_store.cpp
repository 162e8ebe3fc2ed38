/*
 * Finds the Messages store of this Mac or a given source and opens it, turning each failure into
 * the error texts analyze_messages reports.
 */
#include "analysis/messages_store.h"

namespace chatbloomed::analysis {

base::Result<sources::Source> this_mac_source() {
  auto mac = sources::this_mac();
  if (!mac) return base::failure("Could not find Messages database");
  return std::move(*mac);
}

base::Result<base::Database> open_messages_store() {
  auto mac = this_mac_source();
  // Passes the lookup's "Could not find Messages database" through unchanged.
  if (!mac) return base::failure(mac.error());
  return open_messages_store(mac.value());
}

base::Result<base::Database> open_messages_store(const sources::Source& source) {
  auto opened = sources::open_store(source, source.messages_db);
  // Only open failures gain this prefix before the underlying message.
  if (!opened) return base::failure("Failed to open database: " + opened.error());
  return opened;
}

}  // namespace chatbloomed::analysis
