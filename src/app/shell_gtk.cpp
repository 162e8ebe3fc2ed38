// The window on Linux: GTK 3 and WebKitGTK 4.1.
//
// The page is served from the app's own scheme, out of the executable; the
// bridge script is injected at document start; page calls arrive on the main
// thread through a script message handler with a reply, and go back as JSON
// text. The slow commands (the access check, the whole-year analysis, the
// lists of years and of backups) run on one worker thread and their answers
// are handed back to the main thread, so the window keeps drawing meanwhile.
// The web context is ephemeral: nothing the view does is kept on disk,
// between runs or during one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app_context.h"
#include "app/card_pictures.h"
#include "app/commands.h"
#include "app/embedded.h"
#include "app/hand_off.h"
#include "app/page_bridge.h"
#include "app/product.h"
#include "app/self_test.h"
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

struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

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

class GtkShell final : public CardPictures, public FolderChooser {
 public:
  GtkShell(AppContext context, const LaunchOptions& options);
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  void show();

  void save_picture(const std::string& file_name, std::optional<PictureSize> size, Done done) override;
  void copy_picture(std::optional<PictureSize> size, Done done) override;
  void choose_folder(const std::string& title, const std::string& start, Chosen chosen) override;

  // What run() returns: 0, or the self-test's verdict.
  int exit_status() const { return m_exit_status; }

 private:
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
#if CHATBLOOMED_AUTOMATION
  static void on_automation_started(WebKitWebContext* web_context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);

  void start_self_test();
  void run_page_checks();
  void poll_self_test();
  void end_self_test(std::string_view page_outcome);
  void fail_self_test(std::string failure);
  WindowGeometry measure_window() const;
#endif
  static void on_window_destroyed(GtkWidget* window, gpointer self);

  struct PictureJob;
  void take_picture(std::unique_ptr<PictureJob> job);
  static void on_picture_taken(GObject* view, GAsyncResult* result, gpointer job);
  void offer_to_save(std::unique_ptr<PictureJob> job);
  static void on_save_chosen(GtkNativeDialog* dialog, gint response, gpointer job);
  static void on_folder_chosen(GtkNativeDialog* dialog, gint response, gpointer chosen);

  void answer(JSCValue* message, WebKitScriptMessageReply* reply);

  AppContext m_context;
  GObjectPtr<WebKitWebContext> m_web_context;
  GObjectPtr<WebKitUserContentManager> m_content;
  GtkWidget* m_window = nullptr;    // owned by GTK once shown
  WebKitWebView* m_view = nullptr;  // owned by m_window
  PageBridge m_bridge{post_to_main};
  PageEndings m_page_endings;
  std::string m_test_save_dir;    // automation builds only
  std::string m_test_backup_dir;  // automation builds only
  int m_exit_status = 0;
#if CHATBLOOMED_AUTOMATION
  bool m_self_test = false;
  bool m_self_test_history = false;
  bool m_page_checks_started = false;
  bool m_self_test_over = false;
  guint m_self_test_deadline = 0;
#endif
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
  m_self_test = options.self_test;
  m_self_test_history = options.self_test_history;
  m_test_save_dir = options.test_save_dir;
  m_test_backup_dir = options.test_backup_dir;
#else
  (void)options;
#endif

  m_content.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), kBridgeHandlerName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(m_content.get(), signal.c_str(), G_CALLBACK(on_message), this);
  const char* const only_our_page[] = {kAppAddressPattern, nullptr};
  g_autoptr(WebKitUserScript) script = webkit_user_script_new(
      m_bridge.page_script(m_context.bridge_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_our_page, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), script);

  m_view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(), "user-content-manager",
                                   m_content.get(), "is-controlled-by-automation", automation, nullptr));
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // No Back, Reload or Inspect menu, and nothing dropped on the view is
  // loaded or typed into the page.
  g_signal_connect(m_view, "context-menu", G_CALLBACK(on_context_menu), this);
  gtk_drag_dest_unset(GTK_WIDGET(m_view));
  g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
#if CHATBLOOMED_AUTOMATION
  if (m_self_test) start_self_test();
#endif
  m_bridge.set_card_pictures(this);
  m_bridge.set_folder_chooser(this);

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(m_window), m_context.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(m_window), m_context.window.width, m_context.window.height);
  gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(m_window), TRUE);
  gtk_widget_set_name(m_window, m_context.window.label.c_str());

  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader &&
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(m_context.icon_png.data()),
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
#if CHATBLOOMED_AUTOMATION
  if (m_self_test_deadline) g_source_remove(m_self_test_deadline);
#endif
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

// One card picture on its way: taken, then saved or copied.
struct GtkShell::PictureJob {
  enum class Use { save, copy };
  PictureJob(GtkShell* shell, Use use, std::string file_name, std::optional<PictureSize> size, Done done)
      : shell(shell), use(use), file_name(std::move(file_name)), size(size), done(std::move(done)) {}

  GtkShell* shell;
  Use use;
  std::string file_name;
  std::optional<PictureSize> size;
  Done done;
  GObjectPtr<GdkPixbuf> picture;
  std::string png;
};

void GtkShell::save_picture(const std::string& file_name, std::optional<PictureSize> size, Done done) {
  take_picture(std::make_unique<PictureJob>(this, PictureJob::Use::save, file_name, size, std::move(done)));
}

void GtkShell::copy_picture(std::optional<PictureSize> size, Done done) {
  take_picture(std::make_unique<PictureJob>(this, PictureJob::Use::copy, std::string(), size, std::move(done)));
}

void GtkShell::take_picture(std::unique_ptr<PictureJob> job) {
  if (!m_view) {
    job->done(picture_failed("there is no window"));
    return;
  }
  // What the view shows now: the page has just hidden its controls. For a
  // picture of a fixed size the page has made its whole document that size,
  // most of it beyond the window, and the whole document is drawn.
  auto region = job->size ? WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT : WEBKIT_SNAPSHOT_REGION_VISIBLE;
  webkit_web_view_get_snapshot(m_view, region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_picture_taken, job.release());
}

void GtkShell::on_picture_taken(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PictureJob> job(static_cast<PictureJob*>(data));
  g_autoptr(GError) error = nullptr;
  CairoSurfacePtr surface(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error));
  if (!surface) {
    job->done(picture_failed(error ? error->message : "the web view gave none"));
    return;
  }
  const int width = cairo_image_surface_get_width(surface.get());
  const int height = cairo_image_surface_get_height(surface.get());
  job->picture.reset(gdk_pixbuf_get_from_surface(surface.get(), 0, 0, width, height));
  // A screen with more pixels to the point draws the document larger than
  // asked: brought down to the size, it stays sharp.
  if (job->picture && job->size && (width != job->size->width || height != job->size->height)) {
    job->picture.reset(
        gdk_pixbuf_scale_simple(job->picture.get(), job->size->width, job->size->height, GDK_INTERP_HYPER));
  }
  g_autofree gchar* png = nullptr;
  gsize png_size = 0;
  if (!job->picture || !gdk_pixbuf_save_to_buffer(job->picture.get(), &png, &png_size, "png", &error, nullptr)) {
    job->done(picture_failed(error ? error->message : "it could not be turned into an image"));
    return;
  }
  job->png.assign(png, png_size);
  GtkShell* shell = job->shell;
  if (job->use == PictureJob::Use::save) {
    shell->offer_to_save(std::move(job));
    return;
  }
  if (!shell->m_window) {
    job->done(copy_failed("there is no window"));
    return;
  }
  gtk_clipboard_set_image(
      gtk_clipboard_get_for_display(gtk_widget_get_display(shell->m_window), GDK_SELECTION_CLIPBOARD),
      job->picture.get());
  job->done(Reply::resolve("null"));
}

// Writes the picture to `file`, replacing what the user chose to replace.
Reply write_picture(GFile* file, const std::string& png) {
  g_autoptr(GError) error = nullptr;
  if (!g_file_replace_contents(file, png.data(), png.size(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, nullptr,
                               &error)) {
    return save_failed(error->message);
  }
  return saved_reply(SaveOutcome::saved);
}

void GtkShell::offer_to_save(std::unique_ptr<PictureJob> job) {
  if (!m_test_save_dir.empty()) {
    // The end-to-end tests can't answer a dialog: their folder stands in for
    // the user's choice (never in a shipped build).
    g_autoptr(GFile) file = g_file_new_build_filename(m_test_save_dir.c_str(), job->file_name.c_str(), nullptr);
    job->done(write_picture(file, job->png));
    return;
  }
  if (!m_window) {
    job->done(save_failed("there is no window"));
    return;
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Save Image", GTK_WINDOW(m_window), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  gtk_file_chooser_set_current_folder(
      chooser, pictures && g_file_test(pictures, G_FILE_TEST_IS_DIR) ? pictures : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, job->file_name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_chosen), job.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::on_save_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PictureJob> job(static_cast<PictureJob*>(data));
  // The dialog offer_to_save made answers once; its signal holds it until
  // this handler returns.
  GObjectPtr<GtkNativeDialog> owned_dialog(dialog);
  g_autoptr(GFile) file =
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
  job->done(file ? write_picture(file, job->png) : saved_reply(SaveOutcome::cancelled));
}

void GtkShell::choose_folder(const std::string& title, const std::string& start, Chosen chosen) {
  if (!m_test_backup_dir.empty()) {
    // The end-to-end tests can't answer a dialog: their folder stands in for
    // the user's choice (never in a shipped build).
    chosen(m_test_backup_dir);
    return;
  }
  if (!m_window) {
    chosen(std::nullopt);
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(m_window),
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Open", "_Cancel");
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.empty() ? g_get_home_dir() : start.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_folder_chosen), new Chosen(std::move(chosen)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::on_folder_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Chosen> chosen(static_cast<Chosen*>(data));
  // The reference the dialog was made with ends with this answer.
  GObjectPtr<GtkNativeDialog> owned(dialog);
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (path) folder = path;
  }
  (*chosen)(std::move(folder));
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
  bool user_click =
      is_real_link_click(webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
                         webkit_navigation_action_get_mouse_button(action));
  switch (decide_navigation({.address = address ? address : "",
                             .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                             .user_click = user_click})) {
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

// The view is left blank when its web process ends; the page comes back on
// its error screen instead.
void GtkShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!shell->m_page_endings.reload_after_ending(PageEndings::Clock::now())) {
    fail_fatally("running the application failed: the page's web process keeps ending");
  }
  webkit_web_view_load_uri(view, kPageEndedAddress);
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

// The self-test waits for the page to load, starts the page's checks, reads
// their outcome every few milliseconds, then closes the window. Every step
// runs on the main thread; a step that finds the test over does nothing.
void GtkShell::start_self_test() {
  m_self_test_deadline = g_timeout_add_seconds(
      kSelfTestTimeoutSeconds,
      +[](gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        shell->m_self_test_deadline = 0;
        shell->fail_self_test("the page's checks did not finish within " + std::to_string(kSelfTestTimeoutSeconds) +
                              " s");
        return G_SOURCE_REMOVE;
      },
      this);
  g_signal_connect(m_view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* address, GError* error, gpointer self) {
                     static_cast<GtkShell*>(self)->fail_self_test(std::string("the page did not load (") +
                                                                  (address ? address : "") + "): " + error->message);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkShell*>(self)->run_page_checks();
                   }),
                   this);
}

void GtkShell::run_page_checks() {
  if (m_page_checks_started || m_self_test_over || !m_view) return;
  m_page_checks_started = true;
  webkit_web_view_evaluate_javascript(
      m_view, kSelfTestStartScript, -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        auto* shell = static_cast<GtkShell*>(self);
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          shell->fail_self_test(std::string("the page's checks did not start: ") + error->message);
        } else {
          shell->poll_self_test();
        }
      },
      this);
}

void GtkShell::poll_self_test() {
  if (m_self_test_over || !m_view) return;
  webkit_web_view_evaluate_javascript(
      m_view, kSelfTestPollScript, -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        auto* shell = static_cast<GtkShell*>(self);
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          shell->fail_self_test(std::string("the page's checks could not be read: ") + error->message);
          return;
        }
        g_autofree char* outcome = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        if (outcome && *outcome) {
          shell->end_self_test(outcome);
          return;
        }
        g_timeout_add(
            kSelfTestPollMilliseconds,
            +[](gpointer self) -> gboolean {
              static_cast<GtkShell*>(self)->poll_self_test();
              return G_SOURCE_REMOVE;
            },
            self);
      },
      this);
}

WindowGeometry GtkShell::measure_window() const {
  WindowGeometry geometry;
  geometry.content_width = gtk_widget_get_allocated_width(GTK_WIDGET(m_view));
  geometry.content_height = gtk_widget_get_allocated_height(GTK_WIDGET(m_view));
  GdkWindow* window = gtk_widget_get_window(m_window);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(window, &frame);
  geometry.frame = {frame.x, frame.y, frame.width, frame.height};
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gtk_widget_get_display(m_window), window), &area);
  geometry.screen = {area.x, area.y, area.width, area.height};
  return geometry;
}

void GtkShell::end_self_test(std::string_view page_outcome) {
  if (m_self_test_over || !m_window) return;
  m_self_test_over = true;
  m_exit_status = report_self_test(self_test_failures(page_outcome, measure_window(), m_self_test_history));
  gtk_widget_destroy(m_window);
}

void GtkShell::fail_self_test(std::string failure) {
  if (m_self_test_over) return;
  m_self_test_over = true;
  m_exit_status = report_self_test({std::move(failure)});
  if (m_window) gtk_widget_destroy(m_window);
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
  try {
    GtkShell shell(std::move(context), options);
    shell.show();
    gtk_main();
    return shell.exit_status();
  } catch (const std::exception& e) {
    fail_fatally(std::string("running the application failed: ") + e.what());
  }
}

}  // namespace chatbloomed::app
