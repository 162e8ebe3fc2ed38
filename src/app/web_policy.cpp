#include "app/web_policy.h"

namespace chatbloomed::app {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool is_app_address(std::string_view address) { return starts_with(address, "app://localhost/"); }

bool is_real_link_click(bool link_activated, long mouse_button) { return link_activated && mouse_button != 0; }

NavigationDecision decide_navigation(std::string_view address, bool new_window, bool user_link) {
  if (!new_window && is_app_address(address)) return NavigationDecision::allow;
  // Only what the user asked for leaves the app, and only to a web browser:
  // a script cannot send the user anywhere, and no other scheme's handler is
  // started on the page's say-so.
  if (user_link && (starts_with(address, "https://") || starts_with(address, "http://"))) {
    return NavigationDecision::open_in_browser;
  }
  return NavigationDecision::refuse;
}

}  // namespace chatbloomed::app
