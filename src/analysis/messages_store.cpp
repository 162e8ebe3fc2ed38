#include "analysis/messages_store.h"

#include "base/home_dir.h"

namespace chatbloomed::analysis {

base::Result<base::Database> open_messages_store() {
  auto path = base::messages_db_path();
  if (!path) return base::failure("Could not find Messages database");
  auto opened = base::Database::open_readonly(*path);
  if (!opened) return base::failure("Failed to open database: " + opened.error());
  return opened;
}

}  // namespace chatbloomed::analysis
