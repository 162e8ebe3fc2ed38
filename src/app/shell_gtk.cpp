// The window on Linux: GTK 3 and WebKitGTK 4.1.
//
// The page is served from the app's own scheme, out of the executable; the
// bridge script is injected at document start; page calls arrive on the main
// thread through a script message handler with a reply, and go back as JSON
// text. The access check and the whole-year analysis run on one worker thread
// and their answers are handed back to the main thread, so the window keeps
// drawing meanwhile. The web context is ephemeral: nothing the view does is
// kept on disk, between runs or during one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app_context.h"
#include "app/commands.h"
#include "app/embedded.h"
#include "app/hand_off.h"
#include "app/page_bridge.h"
#include "app/product.h"
#include "app/shell.h"
#include "app/web_policy.h"

namespace chatbloomed::app {

namespace {

// Owners for what the shell keeps beyond one scope; locals use g_autoptr.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Answers one page call through the web view's reply handle. Copies share the
// handle, which is released on the main thread with the last of them.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* js_context)
      : m_reply(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref),
        m_js_context(JSC_CONTEXT(g_object_ref(js_context)), g_object_unref) {}

  void operator()(const BridgeAnswer& answer) const {
    if (answer.refused) {
      webkit_script_message_reply_return_error_message(m_reply.get(), answer.text.c_str());
      return;
    }
    // The answer is a string value, never script: the page parses it itself.
    g_autoptr(JSCValue) value = jsc_value_new_string(m_js_context.get(), answer.text.c_str());
    webkit_script_message_reply_return_value(m_reply.get(), value);
  }

 private:
  std::shared_ptr<WebKitScriptMessageReply> m_reply;
  std::shared_ptr<JSCContext> m_js_context;
};

gboolean run_main_thread_job(gpointer data) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
  (*job)();
  return G_SOURCE_REMOVE;
}

void post_to_main(std::function<void()> job) {
  g_idle_add(run_main_thread_job, new std::function<void()>(std::move(job)));
}

// WebKit's sandbox shuts the web process off from the user's files and the
// network. It must be set before the first web process starts.
void enable_sandbox(WebKitWebContext* web_context) {
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);
}

class GtkShell {
 public:
  GtkShell(AppContext context, const LaunchOptions& options);
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  void show();

 private:
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
#if CHATBLOOMED_AUTOMATION
  static void on_automation_started(WebKitWebContext* web_context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);
#endif
  static void on_window_destroyed(GtkWidget* window, gpointer self);

  void answer(JSCValue* message, WebKitScriptMessageReply* reply);

  AppContext m_context;
  GObjectPtr<WebKitWebContext> m_web_context;
  GObjectPtr<WebKitUserContentManager> m_content;
  GtkWidget* m_window = nullptr;  // owned by GTK once shown
  WebKitWebView* m_view = nullptr;  // owned by m_window
  PageBridge m_bridge{post_to_main};
};

GtkShell::GtkShell(AppContext context, const LaunchOptions& options) : m_context(std::move(context)) {
  // No caches, cookies, storage or HSTS list under HOME: the app keeps
  // nothing between runs.
  m_web_context.reset(webkit_web_context_new_ephemeral());
  enable_sandbox(m_web_context.get());
  webkit_web_context_register_uri_scheme(m_web_context.get(), kAppScheme, on_app_request, this, nullptr);
  // A secure scheme makes the page a secure context, which the clipboard
  // needs; it is what the page's own address is, so nothing is widened.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);

  bool automation = false;
#if CHATBLOOMED_AUTOMATION
  automation = options.automation;
  if (automation) {
    webkit_web_context_set_automation_allowed(m_web_context.get(), TRUE);
    g_signal_connect(m_web_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
#else
  (void)options;
#endif

  m_content.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), kBridgeHandlerName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(m_content.get(), signal.c_str(), G_CALLBACK(on_message), this);
  const char* const only_our_page[] = {kAppAddressPattern, nullptr};
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(m_bridge.page_script(m_context.bridge_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_our_page, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), script);

  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(),
                                        "user-content-manager", m_content.get(), "is-controlled-by-automation",
                                        automation, nullptr));
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // No Back, Reload or Inspect menu, and nothing dropped on the view is
  // loaded or typed into the page.
  g_signal_connect(m_view, "context-menu", G_CALLBACK(on_context_menu), this);
  gtk_drag_dest_unset(GTK_WIDGET(m_view));

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(m_window), m_context.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(m_window), m_context.window.width, m_context.window.height);
  gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(m_window), TRUE);
  gtk_widget_set_name(m_window, m_context.window.label.c_str());

  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(m_context.icon_png.data()),
                                        m_context.icon_png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(m_window), icon);
  }

  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_window_destroyed), this);
  // The view asks to close when its page may be closed (a WebDriver session
  // closing the window); the window goes with it, and so does the app.
  g_signal_connect_swapped(m_view, "close", G_CALLBACK(gtk_widget_destroy), m_window);
}

GtkShell::~GtkShell() {
  if (m_window) gtk_widget_destroy(m_window);
}

void GtkShell::on_window_destroyed(GtkWidget*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->m_window = nullptr;
  shell->m_view = nullptr;
  // Closing the only window ends the application.
  gtk_main_quit();
}

void GtkShell::show() {
  gtk_widget_show_all(m_window);
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
  webkit_web_view_load_uri(m_view, kStartAddress);
}

void GtkShell::on_app_request(WebKitURISchemeRequest* request, gpointer) {
  std::optional<std::string> page;
  const char* address = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (address && path && is_app_address(address) && std::string_view(path) == kPagePath) page = expand(kPageFile);
  if (!page) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  gsize size = page->size();
  g_autoptr(GBytes) bytes = g_bytes_new_take(g_memdup2(page->data(), size), size);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self) {
  static_cast<GtkShell*>(self)->answer(message, reply);
  return TRUE;
}

void GtkShell::answer(JSCValue* message, WebKitScriptMessageReply* reply) {
  const char* shown = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
  std::string text;
  if (jsc_value_is_string(message)) {
    g_autofree char* body = jsc_value_to_string(message);
    if (body) text = body;
  }
  m_bridge.receive({shown ? shown : "", std::nullopt}, text, PageReply(reply, jsc_value_get_context(message)));
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only a real click counts: WebKit gives the mouse button of a trusted
  // click alone. A script's a.click() is also "link clicked", and inside the
  // user's own click handler even a user gesture, but it has no button.
  bool user_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                    webkit_navigation_action_get_mouse_button(action) != 0;
  switch (decide_navigation(address ? address : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                            user_click)) {
    case NavigationDecision::allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationDecision::open_in_browser:
      // Nothing on screen waits for it; a browser that won't start leaves the
      // user where they were.
      (void)start_detached(opener_program(), address);
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationDecision::refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

gboolean GtkShell::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // handled: no menu
}

#if CHATBLOOMED_AUTOMATION
void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->m_context.name.c_str());
  webkit_application_info_set_version(info, kProductVersionMajor, kProductVersionMinor, kProductVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

WebKitWebView* GtkShell::on_automation_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the one window there is.
  return static_cast<GtkShell*>(self)->m_view;
}
#endif

}  // namespace

int run(const LaunchOptions& options) {
#if !CHATBLOOMED_AUTOMATION
  // A remote inspector socket would expose the user's messages to anything
  // that can reach it; shipped builds never open one, whatever the
  // environment says.
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  // GTK_DEBUG=interactive opens GTK's inspector over the window, the page's
  // widgets and its text included.
  unsetenv("GTK_DEBUG");
#endif
  AppContext context = build_app_context();
  if (!gtk_init_check(nullptr, nullptr)) fail_fatally("running the application failed: cannot open the display");
  {
    GtkShell shell(std::move(context), options);
    shell.show();
    gtk_main();
  }
  return 0;
}

}  // namespace chatbloomed::app
