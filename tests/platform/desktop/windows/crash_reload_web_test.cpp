// A real web view under Xvfb whose web process is killed: its page is loaded again once, not in a
// loop, and not when the process was ended on request. Needs DISPLAY (tests/services).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "platform/desktop/windows/crash_reload.h"

namespace {

constexpr const char* kPage = "<!doctype html><title>loaded</title><p>page";

struct Served {
  // Page requests answered so far, which is how the tests tell a reload from the first load.
  int count = 0;
};

// Runs on the main loop for each load of the page. The stream wraps the static text without
// copying it, so no free function is passed; -1 means up to the terminating null.
void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  ++static_cast<Served*>(data)->count;
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

// The web processes this test process has started.
std::set<pid_t> web_processes() {
  std::set<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The process name may itself hold spaces or parentheses, so it runs from the first "(" to the
    // last ")". In "42 (a) b) S 7" the name is "a) b", and reading from two past the last ")"
    // gives state S and parent 7.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2) continue;
    // The kernel cuts this name to 15 characters, so the full "WebKitWebProcess" would never
    // match. A killed process stays listed as a zombie until it is reaped, hence the state check.
    if (parent == getpid() && comm.starts_with("WebKitWebProc") && state != 'Z') found.insert(std::stoi(name));
  }
  return found;
}

// Drains the main loop before each check, since WebKit's callbacks run there. With a condition
// that is never true it simply keeps the loop running for the whole bound.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_usleep(5000);
  }
  return done();
}

class CrashReloadWeb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    ready_ = gtk_init_check(nullptr, nullptr);
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "needs DISPLAY (scripts/run-tests.sh starts Xvfb)";
    // Taken before the view exists, so that crash() can pick out the processes started since.
    before_ = web_processes();
    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context_, "voxquill", serve_page, &served_, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    platform::desktop::reload_when_web_process_dies(view_, "main");
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, "voxquill://localhost/");
    // The tests count from here: exactly one request served and the page fully loaded.
    ASSERT_TRUE(spin_until([&] { return loaded() && served_.count == 1; }, std::chrono::seconds(20)));
  }
  // Also runs after a skipped SetUp, when both pointers are still null. Destroying the window
  // takes the view inside it along.
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    if (context_) g_object_unref(context_);
  }

  bool loaded() const {
    const char* title = webkit_web_view_get_title(view_);
    return title && std::string(title) == "loaded" && !webkit_web_view_is_loading(view_);
  }
  // Kills the view's web process as a crash would.
  void crash() {
    std::set<pid_t> ours;
    for (pid_t pid : web_processes()) {
      if (!before_.contains(pid)) ours.insert(pid);
    }
    ASSERT_FALSE(ours.empty()) << "no web process of this view found";
    for (pid_t pid : ours) kill(pid, SIGKILL);
    bool terminated = false;
    // Connecting after the kill misses nothing, because the signal is delivered only once
    // spin_until runs the loop. The handler must go before returning, as it points at a local
    // flag.
    const gulong handler = g_signal_connect_swapped(view_, "web-process-terminated",
                                                    G_CALLBACK(+[](bool* flag) { *flag = true; }), &terminated);
    spin_until([&] { return terminated; }, std::chrono::seconds(10));
    g_signal_handler_disconnect(view_, handler);
    ASSERT_TRUE(terminated);
  }

  static inline bool ready_ = false;
  std::set<pid_t> before_;
  Served served_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

TEST_F(CrashReloadWeb, ACrashLoadsThePageAgainOnceButNotInALoop) {
  crash();
  // The title may still be the first load's, so the second request is what proves a reload.
  EXPECT_TRUE(spin_until([&] { return served_.count == 2 && loaded(); }, std::chrono::seconds(20)))
      << "served " << served_.count;

  // Dying again right after that reload leaves the page as it is.
  crash();
  // A reload that must not happen gives no event to wait for, so the loop runs for two seconds to
  // give one time to show.
  spin_until([] { return false; }, std::chrono::seconds(2));
  EXPECT_EQ(served_.count, 2);
}

TEST_F(CrashReloadWeb, AProcessEndedOnRequestIsNotReloaded) {
  // WebKit reports this end as requested through its API, unlike the SIGKILL in crash(), so the
  // count must stay at the first load's 1.
  webkit_web_view_terminate_web_process(view_);
  spin_until([] { return false; }, std::chrono::seconds(2));
  EXPECT_EQ(served_.count, 1);
}

}  // namespace
