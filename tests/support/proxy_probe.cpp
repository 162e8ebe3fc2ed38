// Loads one address in a plain WebKitGTK window, set up the way the app sets
// up its own (an ephemeral, sandboxed context), and exits once the load has
// finished or failed, or after a deadline. The end-to-end suite starts it
// with the environment it gives the app, so its request reaching the suite's
// stand-in proxy shows that the app's silence there is not WebKit ignoring
// the proxy settings.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr guint kDeadlineSeconds = 20;

gboolean give_up(gpointer) {
  std::fprintf(stderr, "proxy probe: no answer within %u s\n", kDeadlineSeconds);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_main_quit();
}

// A refused or unreachable address is the expected end: the suite's proxy
// answers every request with an error.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error, gpointer) {
  std::fprintf(stderr, "proxy probe: %s: %s\n", address, error->message);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_timeout_add_seconds(kDeadlineSeconds, give_up, nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(context);
  return 0;
}
