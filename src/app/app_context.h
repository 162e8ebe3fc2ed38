// The application's fixed configuration, and the start-up steps that every
// shell shares: building that configuration on its own 8 MiB-stack thread,
// and ending the process on a fatal start-up failure. Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace chatbloomed::app {

struct WindowConfig {
  std::string label = "main";
  std::string title;  // the product name
  int width = 552;    // inner size in logical pixels
  int height = 828;
  // The page's own background (body, 0xRRGGBB, sRGB), which it keeps in
  // light and dark appearance alike: the window shows it until the page
  // first paints, so neither a white nor a dark frame flashes first.
  unsigned background_rgb = 0xff6b9d;
};

struct AppContext {
  // From the build (app/product.h), filled in by build_app_context().
  std::string name;
  std::string version;
  WindowConfig window;
  std::string bridge_script;  // injected into the page at document start
  std::string icon_png;       // 32×32 window icon
};

// Builds the context on a thread with an 8 MiB stack and waits for it.
// Ends the process with status 101 when the thread cannot be created or the
// context cannot be built.
AppContext build_app_context();

// Writes `message` and a line break to standard error and exits with 101.
[[noreturn]] void fail_fatally(std::string_view message);

}  // namespace chatbloomed::app
