// The native folder chooser (GtkFileChooserNative, NSOpenPanel), which each
// shell implements, for choose_backup: the command hands it the question and
// gets back the folder the user chose.
//
// Threads: called on the main thread; answers through `chosen` exactly once,
// on the main thread, usually later (the chooser is modal but asynchronous).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace chatbloomed::app {

class FolderChooser {
 public:
  // The chosen folder's path, or nothing when the user cancelled.
  using Chosen = std::function<void(std::optional<std::string> folder)>;

  virtual ~FolderChooser() = default;

  // Offers the chooser with `title`, starting in `start` when it exists.
  virtual void choose_folder(const std::string& title, const std::string& start, Chosen chosen) = 0;
};

}  // namespace chatbloomed::app
