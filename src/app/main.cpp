// The process entry: everything happens in run(). The product takes no
// command line; an automation build (never shipped) takes one switch that
// lets the end-to-end tests drive the window.
#include <cstring>

#include "app/shell.h"

int main(int argc, char** argv) {
  chatbloomed::app::LaunchOptions options;
#if CHATBLOOMED_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
#else
  (void)argc;
  (void)argv;
#endif
  return chatbloomed::app::run(options);
}
