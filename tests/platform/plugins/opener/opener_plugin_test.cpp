// The opener plugin handing addresses and files to default handlers that record what they were
// given, and revealing files through a file manager on the test bus (or without one).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "../plugin_call.h"
#include "platform/plugins/opener/opener_plugin.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::desktop::Json;
using platform::desktop::PluginCall;
using platform::desktop::Reply;
using platform::desktop::ReplyValue;
using voxquill_test::error_text;
using voxquill_test::read_file;
using voxquill_test::TempDir;
using voxquill_test::write_file;

// XDG folders where one desktop entry handles web and mail addresses, folders and text files by
// appending its argument to a log. GIO reads them on first use, so they are set before any test.
class Handlers : public ::testing::Environment {
 public:
  // XDG_DATA_DIRS points to a folder that is never created here, so desktop entries installed on
  // the machine cannot take the place of the recorder.
  void SetUp() override {
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "config");
    // Each launch appends its first argument and a newline, so one open makes one line and
    // wait_for_lines can count opens by newlines.
    write_file(root / "record", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root / "opened.log").string() + "'\n");
    ::chmod((root / "record").c_str(), 0755);
    write_file(root / "data/applications/vq-test-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + (root / "record").string() +
                   " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;inode/"
                   "directory;text/plain;\n");
    std::string defaults = "[Default Applications]\n";
    for (const char* type : {"x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto",
                             "inode/directory", "text/plain"})
      defaults += std::string(type) + "=vq-test-opener.desktop\n";
    write_file(root / "config/mimeapps.list", defaults);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
  }
  // Static, so opened() and the fixture reach the folder without holding the environment object.
  static inline TempDir root{"voxquill-opener"};
};
// GoogleTest takes ownership of the object. Registering it from a static initialiser puts it in
// place before the tests start.
const auto* const handlers = ::testing::AddGlobalTestEnvironment(new Handlers);

std::string opened() {
  return read_file(Handlers::root / "opened.log");
}

// Waits until `log` holds `lines` lines and answers them sorted: the handlers run as separate
// processes, so two opens may finish in either order.
std::string wait_for_lines(std::size_t lines) {
  // On a timeout the text read so far is returned, so the caller's comparison fails and prints
  // what did arrive.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string text;
  while (std::chrono::steady_clock::now() < until) {
    text = opened();
    // Counting newlines leaves out a line still being written, and `>=` lets a surplus line end
    // the wait and show up in the comparison.
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> sorted;
  std::istringstream in(text);
  // getline drops the newline, so it is put back before sorting: "b\na\n" comes out as "a\nb\n".
  for (std::string line; std::getline(in, line);) sorted.push_back(line + "\n");
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (const auto& line : sorted) out += line;
  return out;
}

// Calls the plugin and runs the default main context until it answers (the reveal answers from
// a D-Bus reply).
ReplyValue call(const platform::desktop::Plugin& plugin, const std::string& op, Json args) {
  std::optional<ReplyValue> result;
  // The handler found for `op` is called without a check, so `op` must name an operation the
  // plugin has.
  PluginCall c{"opener", op, std::move(args), "main", nullptr};
  (*plugin.find(op))(c, Reply(op, [&](ReplyValue v) { result = std::move(v); }));
  // The iteration does not block, so the deadline is still checked when no event arrives.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!result && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  return result.value_or(std::unexpected(Json("no answer")));
}

// org.freedesktop.FileManager1 on the session bus, recording the items it was asked to show.
class FakeFileManager {
 public:
  // Returns once run() has reported a result or ten seconds have passed; ready() tells which. The
  // predicate also covers a result set before the wait begins.
  FakeFileManager() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return state_ != 0; });
  }
  // Joining after the quit means run() has given the name back by the time the object is gone. The
  // second reveal in the test below relies on that to find no file manager.
  ~FakeFileManager() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool ready() {
    std::lock_guard lock(mutex_);
    return state_ == 1;
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls and name callbacks to the context that is the thread's default
    // at registration, so this must come before both. The fake then answers on its own thread
    // while call() runs the default context.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* fm = static_cast<FakeFileManager*>(self);
          GVariantIter* items = nullptr;
          const gchar* startup = nullptr;
          // `as` yields an iterator that must be freed, while `&s` only borrows text owned by
          // `params`, so each address is copied into shown_.
          g_variant_get(params, "(as&s)", &items, &startup);
          const gchar* uri = nullptr;
          {
            std::lock_guard lock(fm->mutex_);
            while (g_variant_iter_next(items, "&s", &uri)) fm->shown_.emplace_back(uri);
          }
          g_variant_iter_free(items);
          // ShowItems has no output, hence the empty reply. It is sent after the items are stored,
          // so a caller that has the reply finds shown() complete.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    guint owner = 0;
    if (bus && node) {
      // The object is registered before the name is requested, so whoever sees the name on the bus
      // can already call it.
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      // If another process holds the name, the second callback runs, the state becomes -1 and
      // ready() answers false.
      owner = g_bus_own_name_on_connection(
          bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeFileManager*>(self)->set_state(1); },
          [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeFileManager*>(self)->set_state(-1); },
          this, nullptr);
    } else {
      // Without a bus or interface description no callback would ever come, so the failure is
      // reported here to end the constructor's wait at once.
      set_state(-1);
    }
    g_main_loop_run(loop_);
    if (owner) g_bus_unown_name(owner);
    if (node) g_dbus_node_info_unref(node);
    if (bus) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  // Only the first result counts: after 1, a later loss of the name does not turn the state into
  // -1.
  void set_state(int s) {
    std::lock_guard lock(mutex_);
    if (state_ == 0) state_ = s;
    cv_.notify_all();
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  int state_ = 0;
  std::vector<std::string> shown_;
};

class OpenerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset variable and an empty one are both refused; a fatal failure in SetUp keeps the test
    // body from running.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus && *bus) << "needs the private session bus of tests/services/20-dbus.sh";
    fs::remove(Handlers::root / "opened.log");
  }
  // GoogleTest builds a new fixture for each test, so each one gets its own plugin, and with the
  // log removed its line count starts at zero.
  std::unique_ptr<platform::desktop::Plugin> plugin = platform::plugins::make_opener_plugin();
};

TEST_F(OpenerPluginTest, OpensWebAndMailAddressesOnly) {
  ASSERT_TRUE(call(*plugin, "open_url", {{"url", "https://example.invalid/guide?a=1&b=2"}}));
  ASSERT_TRUE(call(*plugin, "open_url", {{"url", "MAILTO:someone@example.invalid"}}));
  // Capital M sorts before lower-case h, so the mail address comes first although it was opened
  // second. Its scheme is accepted in capitals and reaches the handler unchanged.
  EXPECT_EQ(wait_for_lines(2), "MAILTO:someone@example.invalid\nhttps://example.invalid/guide?a=1&b=2\n");
  // The last case pairs an allowed address with a chosen program, so it is the `with` argument
  // that causes the refusal.
  const std::pair<Json, const char*> refused[] = {
      {{{"url", "file:///etc/passwd"}}, "only http, https and mailto"},
      {{{"url", "javascript:alert(1)"}}, "only http, https and mailto"},
      {{{"url", "no scheme"}}, "only http, https and mailto"},
      {{{"url", "https://example.invalid"}, {"with", "/bin/sh"}}, "opening with /bin/sh is not allowed"},
  };
  for (const auto& [args, reason] : refused)
    EXPECT_NE(error_text(call(*plugin, "open_url", args)).find(reason), std::string::npos) << args.dump();
}

TEST_F(OpenerPluginTest, OpensExistingPathsWithTheirDefaultApplication) {
  TempDir dir{"voxquill-opener-path"};
  write_file(dir / "notes.txt", "hello");
  // The folder's line sorts first in the result below, because its newline compares lower than the
  // slash that follows the same prefix in the file's line.
  ASSERT_TRUE(call(*plugin, "open_path", {{"path", dir.str()}}));
  ASSERT_TRUE(call(*plugin, "open_path", {{"path", (dir / "notes.txt").string()}}));
  // GIO hands local files over as paths.
  EXPECT_EQ(wait_for_lines(2), dir.str() + "\n" + dir.str() + "/notes.txt\n");
  EXPECT_NE(error_text(call(*plugin, "open_path", {{"path", (dir / "missing").string()}})).find("No such file"),
            std::string::npos);
  EXPECT_NE(error_text(call(*plugin, "open_path", {{"path", "relative"}})).find("must be absolute"), std::string::npos);
}

TEST_F(OpenerPluginTest, RevealsThroughTheFileManagerOrOpensTheFolder) {
  TempDir dir{"voxquill-opener-reveal"};
  write_file(dir / "take 1.wav", "x");
  {
    // Lives only to the end of this block, so the same plugin is tried first with a file manager
    // and then without one.
    FakeFileManager manager;
    ASSERT_TRUE(manager.ready()) << "could not own org.freedesktop.FileManager1 on the test bus";
    auto answer = call(*plugin, "reveal_item_in_dir", {{"paths", {(dir / "take 1.wav").string()}}});
    ASSERT_TRUE(answer) << error_text(answer);
    // The file manager receives an escaped file address, not a path: the space in "take 1.wav"
    // arrives as %20.
    EXPECT_EQ(manager.shown(), std::vector<std::string>{"file://" + dir.str() + "/take%201.wav"});
  }
  // No file manager on the bus: the folder opens instead.
  auto answer = call(*plugin, "reveal_item_in_dir", {{"path", (dir / "take 1.wav").string()}});
  ASSERT_TRUE(answer) << error_text(answer);
  // The recorder is given the folder that holds the file, not the file itself.
  EXPECT_EQ(wait_for_lines(1), dir.str() + "\n");
  EXPECT_NE(error_text(call(*plugin, "reveal_item_in_dir", {{"paths", Json::array()}})).find("nothing to reveal"),
            std::string::npos);
}

}  // namespace
