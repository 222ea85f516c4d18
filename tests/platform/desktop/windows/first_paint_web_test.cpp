// Waiting for a page's first text in a real web view under Xvfb: the wait ends after the page has
// text (never before), after the cap for a page that shows none, and for a page that fails to
// load. Needs DISPLAY (tests/services).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/desktop/windows/first_paint.h"

namespace {

using namespace std::chrono_literals;

// Pages by path. Each says in its title whether it has text yet.
const std::map<std::string, std::string> pages = {
    // Text comes after the load has finished, as a script-built interface's does.
    {"/late", R"(<!doctype html><title>empty</title><body><script>
setTimeout(() => { document.body.append('hello'); document.title = 'text'; }, 400);
</script></body>)"},
    {"/blank", R"(<!doctype html><title>empty</title><body><div></div></body>)"},
    {"/early", R"(<!doctype html><title>text</title><body>hello</body>)"},
};

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto page = pages.find(webkit_uri_scheme_request_get_path(request));
  if (page == pages.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(page->second.data(), -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

struct Outcome {
  bool called = false;
  std::string title_then;  // the page's title when the wait ended
  std::chrono::milliseconds after{0};
};

Outcome wait_on(const char* uri, std::chrono::milliseconds cap) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "vqtest", serve, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  int calls = 0;
  platform::desktop::when_first_painted(view, cap, [&] {
    ++calls;
    outcome.called = true;
    const char* title = webkit_web_view_get_title(view);
    outcome.title_then = title ? title : "";
    outcome.after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  });
  webkit_web_view_load_uri(view, uri);

  // Past the first call, a while longer: a second call would be a fault.
  std::optional<std::chrono::steady_clock::time_point> settle;
  const auto deadline = start + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    if (calls > 0 && !settle) settle = std::chrono::steady_clock::now() + 300ms;
    if (settle && std::chrono::steady_clock::now() > *settle) break;
    g_usleep(2000);
  }
  EXPECT_LE(calls, 1) << uri;
  gtk_widget_destroy(window);
  g_object_unref(context);
  return outcome;
}

class FirstPaintWeb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ready_ = std::getenv("DISPLAY") && gtk_init_check(nullptr, nullptr); }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "needs DISPLAY (run under scripts/run-tests.sh)";
  }
  static inline bool ready_ = false;
};

TEST_F(FirstPaintWeb, EndsOnceThePageHasTextAndNotBefore) {
  for (const char* uri : {"vqtest://app/late", "vqtest://app/early"}) {
    auto outcome = wait_on(uri, 10s);
    ASSERT_TRUE(outcome.called) << uri;
    EXPECT_EQ(outcome.title_then, "text") << uri;
    EXPECT_LT(outcome.after, 10s) << uri << ": waited for the cap although the page had text";
  }
}

TEST_F(FirstPaintWeb, EndsAtTheCapOrOnAFailedLoadWhenThePageShowsNothing) {
  auto blank = wait_on("vqtest://app/blank", 500ms);
  ASSERT_TRUE(blank.called);
  EXPECT_EQ(blank.title_then, "empty");
  EXPECT_GE(blank.after, 500ms);

  auto missing = wait_on("vqtest://app/missing", 500ms);
  EXPECT_TRUE(missing.called);
}

}  // namespace
