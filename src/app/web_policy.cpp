#include "app/web_policy.h"

#include "app/product.h"

namespace chatbloomed::app {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool is_app_address(std::string_view address) {
  return starts_with(address, "app://localhost/");
}

bool is_real_link_click(bool link_activated, long mouse_button) {
  return link_activated && mouse_button != 0;
}

bool is_website_address(std::string_view address) {
  std::string_view prefix = "https://";
  if (!starts_with(address, prefix)) return false;
  std::string_view rest = address.substr(prefix.size());
  std::string_view host = kShareHost;
  if (host.empty() || !starts_with(rest, host)) return false;
  // The host must end there: no port, no user part, no longer host name.
  rest.remove_prefix(host.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationDecision decide_navigation(const NavigationRequest& request) {
  const auto [address, new_window, user_click] = request;
  if (!new_window && is_app_address(address)) return NavigationDecision::allow;
  // The page has no outbound links but the website's: only a click of the
  // user's leaves the app, only to that site, and only in a web browser. A
  // script cannot send the user anywhere, and no other scheme's handler is
  // started on the page's say-so.
  if (user_click && is_website_address(address)) return NavigationDecision::open_in_browser;
  return NavigationDecision::refuse;
}

bool PageEndings::reload_after_ending(Clock::time_point now) {
  while (!m_recent.empty() && now - m_recent.front() >= kWithin) m_recent.pop_front();
  m_recent.push_back(now);
  return static_cast<int>(m_recent.size()) < kMaxEndings;
}

}  // namespace chatbloomed::app
