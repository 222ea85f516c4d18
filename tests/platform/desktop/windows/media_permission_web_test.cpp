// The permission handler in a real web view without automation (under automation WebKit grants
// capture itself and never asks): audio capture is granted to the app's page and refused to a
// page of another origin. Needs DISPLAY and PULSE_SERVER (tests/services).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/desktop/windows/media_policy.h"

namespace {

// The page asks for the microphone as soon as it loads and shows the outcome in its title.
constexpr const char* kPage = R"(<!doctype html><title>asking</title><script>
navigator.mediaDevices.getUserMedia({ audio: true }).then(
  (s) => { s.getTracks().forEach((t) => t.stop()); document.title = 'granted'; },
  (e) => { document.title = 'refused:' + e.name; });
</script>)";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

std::string title_after_load(const char* uri) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "voxquill", serve_page, nullptr, nullptr);
  // Capture needs a secure context, as the application's own scheme is.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "voxquill");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  platform::desktop::apply_media_permissions(view);
  // WebKit holds capture requests of a page that is not on screen.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, uri);

  std::string title;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    const char* now = webkit_web_view_get_title(view);
    title = now ? now : "";
    if (title == "granted" || title.starts_with("refused:")) break;
    g_usleep(2000);
  }
  gtk_widget_destroy(window);
  g_object_unref(context);
  return title;
}

class MediaPermissionWeb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) return;
    ready_ = gtk_init_check(nullptr, nullptr);
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "needs DISPLAY and PULSE_SERVER (scripts/run-tests.sh starts them)";
  }
  static inline bool ready_ = false;
};

TEST_F(MediaPermissionWeb, GrantsAudioToTheAppsPageOnly) {
  EXPECT_EQ(title_after_load("voxquill://localhost/"), "granted");
  EXPECT_EQ(title_after_load("voxquill://elsewhere/"), "refused:NotAllowedError");
}

}  // namespace
