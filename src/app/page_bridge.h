// The host end of the command bridge, shared by both window shells: the
// handler name the bridge script posts to, which sender may call at all, and
// on which thread each call runs and is answered. A shell only translates
// between its web view's types and these, so what a page message may do is
// decided here, once, and tested without a window.
//
// Threads: a PageBridge is made, called and destroyed on the main thread (the
// one that runs the window's event loop), and every answer is given there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/card_pictures.h"
#include "app/folder_chooser.h"
#include "app/serial_worker.h"

namespace chatbloomed::app {

// The script message handler the bridge script posts to
// (window.webkit.messageHandlers.chatbloomed in bridge.js).
inline constexpr char kBridgeHandlerName[] = "chatbloomed";

// Where the bridge script carries this run's token (bridge.js).
inline constexpr char kBridgeTokenPlaceholder[] = "@CHATBLOOMED_BRIDGE_TOKEN@";

// The error that rejects a message from anything but the app's own page.
inline constexpr char kBridgeRefusal[] = "the command bridge only answers the app's own page";

// Where a page message came from, as the web view reports it.
struct MessageSender {
  // The address the window shows; empty when it shows none.
  std::string shown_address;
  // The sending frame's address and whether it is the top frame. WKWebView
  // tells; WebKitGTK's handler with a reply does not, so that shell leaves
  // frame_address empty and injects the bridge script into the top frame only;
  // the token that script carries is what tells its messages apart there.
  std::optional<std::string> frame_address;
  bool top_frame = true;
};

// True iff `sender` is the app's own page: the window shows an app address
// and, where the frame is known, the message came from its top frame, itself
// on an app address.
bool is_our_page(const MessageSender& sender);

// What goes back to the page for one message.
struct BridgeAnswer {
  // True when the sender may not call at all: nothing ran, and the web view
  // rejects the page's postMessage with `text` (kBridgeRefusal). Otherwise
  // `text` is the reply for the bridge script to parse (encode_reply).
  bool refused = false;
  std::string text;
};

class PageBridge {
 public:
  // Runs `job` on the main thread later (g_idle_add, the main dispatch
  // queue). Called from the worker thread, also after the bridge is gone, so
  // it must not refer to the bridge.
  using PostToMain = std::function<void(std::function<void()> job)>;
  // Gives the answer to the web view. Called on the main thread only, so it
  // may hold web view objects.
  using Answer = std::function<void(const BridgeAnswer&)>;

  // Draws a fresh random token for this bridge: only a page given the script
  // made by page_script() can call.
  explicit PageBridge(PostToMain post_to_main);

  // The window that takes card pictures; it must outlive the bridge or be
  // unset first. Without one, the picture commands reject.
  void set_card_pictures(CardPictures* window) { m_card_pictures = window; }
  // The same for the folder chooser; without one, choose_backup rejects.
  void set_folder_chooser(FolderChooser* chooser) { m_folder_chooser = chooser; }

  // `bridge_source` (bridge.js) with kBridgeTokenPlaceholder replaced by this
  // bridge's token: the one script to inject, into the top frame only.
  std::string page_script(std::string_view bridge_source) const;

  // Answers `message` from `sender` exactly once through `answer`. A message
  // is the token followed by the call's JSON text; a sender that is not our
  // page, or a message without the token, is refused and nothing runs. A
  // refused sender and a fast command are answered before this returns; a slow one
  // (the access check, the whole-year analysis, the lists of years and of
  // backups) runs on the bridge's one worker thread, in
  // arrival order, and is answered through post_to_main, so the window keeps
  // drawing meanwhile. Slow commands still queued when the bridge is
  // destroyed are dropped unanswered. A card picture is handed to the
  // window, which answers when it is done.
  void receive(const MessageSender& sender, std::string_view message, Answer answer);

 private:
  std::string m_token;
  PostToMain m_post_to_main;
  SerialWorker m_worker;
  CardPictures* m_card_pictures = nullptr;
  FolderChooser* m_folder_chooser = nullptr;
};

}  // namespace chatbloomed::app
