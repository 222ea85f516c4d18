// The yardstick for start-up and idle memory: a bare web-view program with the settings the app's
// own windows use (software drawing with the app's environment for it, the same cache model, its own data folders under
// the XDG folders), one 500×850 window titled as the app's main window, showing a static page of text on the app's
// background. The benches run it beside the app, alternated, to separate what WebKit costs on its own from what the app
// adds.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* page = R"(<!doctype html><html><head><meta charset="utf-8"><title>VoxQuill</title>
<style>body{margin:0;padding:16px;background:#111827;color:#f9fafb;font:600 17px sans-serif}
p{font-weight:400;font-size:14px;color:#9ca3af}</style></head>
<body><h1>VoxQuill</h1><p>A static page: no scripts, no modules, no services.</p></body></html>)";

std::string under(const char* xdg, const char* fallback) {
  const char* base = g_getenv(xdg);
  std::string root = base && *base ? base : std::string(g_get_home_dir()) + fallback;
  return root + "/bare-webview";
}

}  // namespace

int main(int argc, char** argv) {
  // The app's own environment for its software drawing (src/app/run.cpp): without it this
  // program would load the GL stack the app skips, and the two would not compare like with like.
  setenv("GDK_GL", "disable", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  gtk_init(&argc, &argv);
  std::string data = under("XDG_DATA_HOME", "/.local/share");
  std::string cache = under("XDG_CACHE_HOME", "/.cache");
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "VoxQuill");
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 850);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, page, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
