// The process entry: everything happens in run(). The product takes no
// command line; an automation build (never shipped) takes the switches and
// the environment settings that let tests drive and check the window.
#include <cstdlib>
#include <cstring>

#include "app/shell.h"

int main(int argc, char** argv) {
  chatbloomed::app::LaunchOptions options;
#if CHATBLOOMED_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], "--self-test") == 0) options.self_test = true;
    if (std::strcmp(argv[i], "--self-test-history") == 0) options.self_test = options.self_test_history = true;
  }
  if (const char* dir = std::getenv("CHATBLOOMED_TEST_SAVE_DIR")) options.test_save_dir = dir;
  if (const char* dir = std::getenv("CHATBLOOMED_TEST_BACKUP_DIR")) options.test_backup_dir = dir;
#else
  (void)argc;
  (void)argv;
#endif
  return chatbloomed::app::run(options);
}
