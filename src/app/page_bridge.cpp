#include "app/page_bridge.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

// getentropy: declared here by both glibc and macOS.
#include <sys/random.h>

#include "app/commands.h"
#include "app/web_policy.h"

namespace chatbloomed::app {

namespace {

// 128 random bits as 32 hex digits, from the system's entropy source.
std::string random_token() {
  std::array<std::uint8_t, 16> bytes{};
  if (getentropy(bytes.data(), bytes.size()) != 0) throw std::runtime_error("no system randomness for the bridge");
  std::string token;
  for (std::uint8_t byte : bytes) {
    token += "0123456789abcdef"[byte >> 4];
    token += "0123456789abcdef"[byte & 0xf];
  }
  return token;
}

// Compares without stopping at the first difference, so the time a refusal
// takes says nothing about how much of a guess was right.
bool same_token(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

}  // namespace

bool is_our_page(const MessageSender& sender) {
  if (!is_app_address(sender.shown_address)) return false;
  return !sender.frame_address || (sender.top_frame && is_app_address(*sender.frame_address));
}

PageBridge::PageBridge(PostToMain post_to_main) : m_token(random_token()), m_post_to_main(std::move(post_to_main)) {}

std::string PageBridge::page_script(std::string_view bridge_source) const {
  std::string script(bridge_source);
  std::string_view placeholder = kBridgeTokenPlaceholder;
  for (auto at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at + m_token.size())) {
    script.replace(at, placeholder.size(), m_token);
  }
  return script;
}

void PageBridge::receive(const MessageSender& sender, std::string_view message, Answer answer) {
  // Anything but the app's own page gets a refusal, and nothing runs. A frame
  // inside the page may reach the message handler, but never the token.
  if (!is_our_page(sender) || !same_token(message.substr(0, m_token.size()), m_token)) {
    answer({true, kBridgeRefusal});
    return;
  }
  Command command = route_message(message.substr(m_token.size()));
  if (command.needs_window()) {
    command.run_in_window(
        m_card_pictures,
        [answer](Reply result) {
          answer({false, encode_reply(result)});
        },
        m_folder_chooser);
    return;
  }
  if (command.is_slow()) {
    // The worker may outlive the bridge, so it gets its own copy of the way
    // back. The answer itself moves on to the main thread untouched: web
    // view objects must not even be released elsewhere.
    bool queued = m_worker.post(command, [post = m_post_to_main, answer](Reply result) mutable {
      post([answer = std::exchange(answer, nullptr), text = encode_reply(result)] { answer({false, text}); });
    });
    if (queued) return;
    // No worker thread to be had: answering late beats not answering.
  }
  answer({false, encode_reply(command.run())});
}

}  // namespace chatbloomed::app
