// The Messages side of a demo history: the real Messages schema (every
// table, index and trigger) filled with the model's handles, chats and
// message drafts.
#pragma once

#include <filesystem>
#include <vector>

#include "demo_history.h"
#include "demo_model.h"

namespace chatbloomed::demo {

// Writes a new store at `path`. Throws std::runtime_error on failure.
void write_messages(const std::filesystem::path& path, Model& model, const std::vector<Draft>& drafts,
                    const DemoOptions& options);

}  // namespace chatbloomed::demo
