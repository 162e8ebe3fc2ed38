// The window shell: the one entry point each platform's shell file
// (shell_gtk.cpp, shell_cocoa.mm) provides, and what main() tells it.
#pragma once

#include <string>

namespace chatbloomed::app {

// What run() is told by main().
struct LaunchOptions {
  // Only honoured by automation builds: let a WebDriver session drive the
  // window.
  bool automation = false;
  // Only honoured by automation builds (--self-test): check that the window
  // and the bridge came up as they should, then close and exit 0, or 1
  // saying what failed (app/self_test.h).
  bool self_test = false;
  // --self-test-history: the same on a HOME that holds a Messages history,
  // whose newest year is then reviewed through the bridge.
  bool self_test_history = false;
  // Only honoured by automation builds: when set, a card picture is saved
  // into this folder under its proposed name, without the save dialog, so
  // that the end-to-end tests can save one (CHATBLOOMED_TEST_SAVE_DIR).
  std::string test_save_dir;
  // Only honoured by automation builds: when set, choose_backup takes this
  // folder as the user's choice, without the chooser
  // (CHATBLOOMED_TEST_BACKUP_DIR).
  std::string test_backup_dir;
};

// Runs the application until its window is closed; the shell file of the
// platform provides it. Returns the process exit status.
int run(const LaunchOptions& options);

}  // namespace chatbloomed::app
