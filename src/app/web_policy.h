// Which addresses the window may show, and which the page may talk from.
// Only the app's own page ("app://localhost/…") gets the command bridge;
// every other navigation is refused, and a link to the product's website
// that the user clicked goes to their browser instead. Pure functions, any
// thread.
#pragma once

#include <chrono>
#include <deque>
#include <string_view>

namespace chatbloomed::app {

// Arrays, not string views: they go to C APIs that read up to a NUL.
inline constexpr char kAppScheme[] = "app";
inline constexpr char kStartAddress[] = "app://localhost/index.html";
// The one file the app's scheme serves.
inline constexpr char kPagePath[] = "/index.html";
// The page again, opened on its error screen: what the window loads when
// the web process showing the page has ended (crashed, or been stopped by
// the system), so the user sees what happened and can reload, never a
// blank window.
inline constexpr char kPageEndedAddress[] = "app://localhost/index.html#page-ended";
// The addresses is_app_address accepts, as a WebKit URI pattern.
inline constexpr char kAppAddressPattern[] = "app://localhost/*";

// True iff `address` is on the app's own scheme and host.
bool is_app_address(std::string_view address);

// True iff the user followed a link with a real click. A script's a.click()
// is reported as a followed link too, also inside the handler of a real
// click (where it even counts as a user gesture); only a trusted mouse event
// carries a button, so the button tells them apart. `mouse_button` is as the
// web view gives it: 0 for none (WebKitGTK's button number, WKWebView's mask).
bool is_real_link_click(bool link_activated, long mouse_button);

// True iff `address` is https on exactly the product's website host
// (kShareHost), default port, with or without a path.
bool is_website_address(std::string_view address);

enum class NavigationDecision { allow, open_in_browser, refuse };

struct NavigationRequest {
  std::string_view address;
  // The page asked for another window (target=_blank, window.open); the app
  // never opens one.
  bool new_window = false;
  // The user clicked a link with a mouse button (is_real_link_click). A
  // script's a.click() is not one, even inside the user's own click handler,
  // where it still counts as a user gesture.
  bool user_click = false;
};

NavigationDecision decide_navigation(const NavigationRequest& request);

// Whether the window should load kPageEndedAddress after the page's web
// process ended. A page that ends again and again (kMaxEndings times within
// kWithin) is not reloaded for ever: the shell then gives up.
class PageEndings {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxEndings = 3;
  static constexpr std::chrono::seconds kWithin{60};

  // Records an ending at `now`; true while the window should reload.
  bool reload_after_ending(Clock::time_point now);

 private:
  std::deque<Clock::time_point> m_recent;
};

}  // namespace chatbloomed::app
