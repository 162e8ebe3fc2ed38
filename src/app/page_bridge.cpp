#include "app/page_bridge.h"

#include <utility>

#include "app/commands.h"
#include "app/web_policy.h"

namespace chatbloomed::app {

bool is_our_page(const MessageSender& sender) {
  if (!is_app_address(sender.shown_address)) return false;
  return !sender.frame_address || (sender.top_frame && is_app_address(*sender.frame_address));
}

PageBridge::PageBridge(PostToMain post_to_main) : m_post_to_main(std::move(post_to_main)) {}

void PageBridge::receive(const MessageSender& sender, std::string_view message, Answer answer) {
  // Anything but the app's own page gets a refusal, and nothing runs.
  if (!is_our_page(sender)) {
    answer({true, kBridgeRefusal});
    return;
  }
  Command command = route_message(message);
  if (command.needs_window()) {
    command.run_in_window(m_card_pictures, [answer](Reply result) { answer({false, encode_reply(result)}); });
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
