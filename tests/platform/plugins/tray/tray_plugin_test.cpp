// The tray, menu and image plugins read back through a StatusNotifierWatcher of the test's own:
// title, icon, menu labels and enabled states, before and after a change.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/plugins/resources/resource_table.h"
#include "platform/plugins/tray/menu_entry.h"
#include "platform/plugins/tray/tray_plugins.h"
#include "private_xvfb.h"
#include "script_child.h"
#include "temp_dir.h"

namespace {

using platform::desktop::Json;
using platform::desktop::PluginCall;
using platform::desktop::Reply;
using platform::desktop::ReplyValue;

void pump(std::chrono::milliseconds for_how_long) {
  auto end = std::chrono::steady_clock::now() + for_how_long;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ::usleep(5000);
  }
}

// sni_watcher.py: one JSON line per request line.
class Watcher {
 public:
  Watcher() {
    auto child = voxquill_test::spawn_script("tests/platform/plugins/tray/sni_watcher.py", 110);
    if (!child) return;
    pid_ = child->pid;
    to_ = child->to;
    from_ = child->from;
    ready_ = line() == "ready";
  }
  ~Watcher() {
    if (to_ >= 0) ::close(to_);
    ::close(from_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }

  Json items() { return ask("\n"); }

  // One request line ("\n" or "click <label>\n") and its answer.
  Json ask(const std::string& request) {
    (void)::write(to_, request.data(), request.size());
    auto text = line();
    return text.empty() ? Json() : Json::parse(text, nullptr, false);
  }

  // Closes the watcher's input, as a test that ends does; whether it then exits within `bound`.
  bool ends_after_input_closes(std::chrono::seconds bound) {
    ::close(to_);
    to_ = -1;
    for (auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      ::usleep(20000);
    }
    return false;
  }

 private:
  // Keeps the GTK loop running while waiting: the watcher's questions are answered there.
  std::string line() {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        char c;
        if (::read(from_, &c, 1) != 1) break;
        if (c == '\n') return out;
        out.push_back(c);
        continue;
      }
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
    return out;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool ready_ = false;
};

class TrayPlugins : public ::testing::Test {
 protected:
  // One display, one GTK and one watcher for the whole suite: GTK cannot move to another display.
  static void SetUpTestSuite() {
    setenv("NO_AT_BRIDGE", "1", 1);
    xvfb_ = new voxquill_test::PrivateXvfb();
    if (xvfb_->ok()) setenv("DISPLAY", xvfb_->display().c_str(), 1);
    gtk_ready_ = xvfb_->ok() && gtk_init_check(nullptr, nullptr);
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) watcher_ = new Watcher();
  }
  static void TearDownTestSuite() {
    delete watcher_;
    watcher_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(watcher_, nullptr) << "needs the session bus of scripts/run-tests.sh";
    ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
    ASSERT_TRUE(gtk_ready_);
    ASSERT_TRUE(watcher_->ready());
    for (auto& p : platform::plugins::make_tray_plugins(resources_)) plugins_.push_back(std::move(p));
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 12);
    gdk_pixbuf_fill(pixels, 0x00ff00ff);
    ASSERT_TRUE(gdk_pixbuf_save(pixels, (dir_.path() / "green.png").c_str(), "png", nullptr, nullptr));
    ASSERT_TRUE(gdk_pixbuf_save(pixels, (dir_.path() / "red.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(pixels);
  }

  // Each test leaves the tray host as it found it: its trays gone, and none of them listed (the
  // watcher outlives the test, and its list would otherwise hold them for the next one).
  void TearDown() override {
    plugins_.clear();
    resources_.reset();
    pump(std::chrono::milliseconds(50));
    if (watcher_ && watcher_->ready()) {
      EXPECT_EQ(watcher_->ask("forget\n"), Json::array());
    }
  }

  ReplyValue call(const std::string& plugin, const std::string& operation, Json args,
                  const std::string& window = "main") {
    std::optional<ReplyValue> got;
    for (auto& p : plugins_) {
      if (p->id() != plugin) continue;
      const auto* handler = p->find(operation);
      if (!handler) break;
      (*handler)(PluginCall{plugin, operation, std::move(args), window, nullptr},
                 Reply(operation, [&](ReplyValue v) { got = std::move(v); }));
    }
    if (!got) return std::unexpected(Json("no answer"));
    return *got;
  }

  friend class XServerLastOfAll;
  static voxquill_test::PrivateXvfb* xvfb_;
  static bool gtk_ready_;
  static Watcher* watcher_;
  voxquill_test::TempDir dir_;
  std::shared_ptr<platform::plugins::ResourceTable> resources_ = std::make_shared<platform::plugins::ResourceTable>();
  std::vector<std::unique_ptr<platform::desktop::Plugin>> plugins_;
};

voxquill_test::PrivateXvfb* TrayPlugins::xvfb_ = nullptr;
bool TrayPlugins::gtk_ready_ = false;
Watcher* TrayPlugins::watcher_ = nullptr;

// GTK stays connected to the suite's X server for the life of the process, and the later tests
// still run its main loop: the server ends after every test has run, or GTK would end the
// process at the next event with the connection gone.
class XServerLastOfAll : public ::testing::Environment {
 public:
  void TearDown() override {
    delete TrayPlugins::xvfb_;
    TrayPlugins::xvfb_ = nullptr;
  }
};
[[maybe_unused]] auto* const x_server_last_of_all = ::testing::AddGlobalTestEnvironment(new XServerLastOfAll);

TEST_F(TrayPlugins, TitleIconAndMenuReachTheTrayHostAndFollowChanges) {
  auto image = call("image", "from_path", {{"path", (dir_.path() / "green.png").string()}});
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(*call("image", "size", {{"rid", *image}}), (Json{{"width", 16}, {"height", 12}}));

  auto state =
      call("menu", "new",
           {{"kind", "MenuItem"}, {"options", {{"id", "state"}, {"text", "State: ⚪ Ready"}, {"enabled", false}}}});
  ASSERT_TRUE(state) << state.error();
  auto menu =
      call("menu", "new",
           {{"kind", "Menu"},
            {"options",
             {{"items",
               Json::array({Json::array({(*state)[0], "MenuItem"}), {{"id", "open"}, {"text", "Open VoxQuill"}}})}}}});
  ASSERT_TRUE(menu) << menu.error();
  auto tray = call("tray", "new",
                   {{"options",
                     {{"id", "voxquill-tray"},
                      {"icon", *image},
                      {"menu", Json::array({(*menu)[0], "Menu"})},
                      {"tooltip", "VoxQuill — Ready"}}}});
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_EQ((*tray)[1], "voxquill-tray");
  // The indicator reaches the tray host through the bus in its own time: wait for what is expected,
  // within a bound, rather than for a fixed pause.
  auto items_when = [](auto&& ready) {
    Json items;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         std::chrono::steady_clock::now() < end;) {
      pump(std::chrono::milliseconds(50));
      items = watcher_->items();
      if (ready(items)) break;
    }
    return items;
  };
  auto items = items_when([](const Json& i) { return i.size() == 1 && i[0].value("title", "") == "VoxQuill — Ready"; });
  ASSERT_EQ(items.size(), 1u) << items.dump();
  EXPECT_EQ(items[0]["id"], "voxquill-tray");
  EXPECT_EQ(items[0]["title"], "VoxQuill — Ready");
  EXPECT_NE((items[0]["iconThemePath"].get<std::string>() + "/" + items[0]["icon"].get<std::string>()).find("green"),
            std::string::npos)
      << items.dump();
  EXPECT_EQ(items[0]["status"], "Active");
  ASSERT_EQ(items[0]["menu"].size(), 2u);
  for (auto& entry : items[0]["menu"]) entry.erase("dbusmenuId");
  EXPECT_EQ(items[0]["menu"], Json::parse(R"([{"label":"State: ⚪ Ready","enabled":false,"separator":false},
                                             {"label":"Open VoxQuill","enabled":true,"separator":false}])"));

  auto rid = (*tray)[0];
  ASSERT_TRUE(call("tray", "set_tooltip", {{"rid", rid}, {"tooltip", "VoxQuill — Listening"}}));
  ASSERT_TRUE(call("tray", "set_icon", {{"rid", rid}, {"icon", (dir_.path() / "red.png").string()}}));
  ASSERT_TRUE(
      call("menu", "set_text", {{"rid", (*state)[0]}, {"kind", "MenuItem"}, {"text", "State: 🟢 Listening"}}));
  ASSERT_TRUE(call("menu", "set_enabled", {{"rid", (*state)[0]}, {"kind", "MenuItem"}, {"enabled", true}}));
  items = items_when([](const Json& i) {
    return i.size() == 1 && i[0].value("title", "") == "VoxQuill — Listening" && i[0]["menu"].size() == 2 &&
           i[0]["menu"][0].value("enabled", false);
  });
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["title"], "VoxQuill — Listening");
  EXPECT_NE((items[0]["iconThemePath"].get<std::string>() + "/" + items[0]["icon"].get<std::string>()).find("red"),
            std::string::npos);
  items[0]["menu"][0].erase("dbusmenuId");
  EXPECT_EQ(items[0]["menu"][0], Json::parse(R"({"label":"State: 🟢 Listening","enabled":true,"separator":false})"));

  // Found again by id, from a page that lost its handle; not reachable from another window's rid.
  auto again = call("tray", "get_by_id", {{"id", "voxquill-tray"}});
  ASSERT_TRUE(again && again->is_array());
  EXPECT_FALSE(call("tray", "set_tooltip", {{"rid", rid}, {"tooltip", "x"}}, "overlay"));
  EXPECT_EQ(*call("tray", "get_by_id", {{"id", "nothing"}}), Json());

  // Removed, it leaves the tray host even while a page still holds its id.
  EXPECT_EQ(*call("tray", "remove_by_id", {{"id", "voxquill-tray"}}), true);
  items = items_when([](const Json& i) { return i.size() == 1 && i[0].value("status", "") == "Passive"; });
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["status"], "Passive");
  EXPECT_EQ(*call("tray", "get_by_id", {{"id", "voxquill-tray"}}), Json());
}

// The program replaces its menu on each state change, which renumbers the entries. A click the
// tray host sends for an entry of the menu just replaced lands on the same entry of the new menu.
TEST_F(TrayPlugins, AClickOnAMenuJustReplacedReachesTheMenuNowShown) {
  auto item = [&](const char* id) {
    auto made = call("menu", "new", {{"kind", "MenuItem"}, {"options", {{"id", id}, {"text", "Open VoxQuill"}}}});
    return made ? (*made)[0] : Json();
  };
  auto menu_of = [&](const Json& rid) {
    auto made = call("menu", "new",
                     {{"kind", "Menu"}, {"options", {{"items", Json::array({Json::array({rid, "MenuItem"})})}}}});
    return made ? (*made)[0] : Json();
  };
  Json old_item = item("open-old"), new_item = item("open-new");
  Json old_menu = menu_of(old_item), new_menu = menu_of(new_item);
  ASSERT_FALSE(old_menu.is_null() || new_menu.is_null());
  int old_clicks = 0, new_clicks = 0;
  auto count = [](GtkMenuItem*, gpointer n) { ++*static_cast<int*>(n); };
  g_signal_connect(resources_->get<platform::plugins::MenuEntry>("main", old_item.get<std::uint64_t>())->widget,
                   "activate", G_CALLBACK(+count), &old_clicks);
  g_signal_connect(resources_->get<platform::plugins::MenuEntry>("main", new_item.get<std::uint64_t>())->widget,
                   "activate", G_CALLBACK(+count), &new_clicks);
  auto tray = call("tray", "new", {{"options", {{"id", "replaced-menu"}, {"menu", Json::array({old_menu, "Menu"})}}}});
  ASSERT_TRUE(tray) << tray.error();
  bool shown = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
       !shown && std::chrono::steady_clock::now() < end;) {
    pump(std::chrono::milliseconds(50));
    auto items = watcher_->items();
    shown = items.size() == 1 && items[0]["menu"].size() == 1;
  }
  ASSERT_TRUE(shown);

  // The first click arrives just after the menu it names was replaced: the replacement runs
  // before the click is handled, at a higher priority than the bus's dispatch.
  struct Race {
    std::function<void()> replace;
    std::atomic<bool> armed{true};
  } race{[&] {
    EXPECT_TRUE(call("tray", "set_menu", {{"rid", (*tray)[0]}, {"menu", Json::array({new_menu, "Menu"})}}));
  }};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  guint filter = g_dbus_connection_add_filter(
      bus,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
        auto* race = static_cast<Race*>(data);
        if (incoming && g_strcmp0(g_dbus_message_get_member(message), "Event") == 0 && race->armed.exchange(false)) {
          g_idle_add_full(
              G_PRIORITY_HIGH,
              [](gpointer data) -> gboolean {
                static_cast<Race*>(data)->replace();
                return G_SOURCE_REMOVE;
              },
              race, nullptr);
        }
        return message;
      },
      &race, nullptr);
  auto answer = watcher_->ask("click Open VoxQuill\n");
  g_dbus_connection_remove_filter(bus, filter);
  g_object_unref(bus);
  EXPECT_FALSE(race.armed.load()) << "the click reached the program";
  EXPECT_TRUE(answer.is_array() && !answer.empty() && !answer[0].contains("error")) << answer.dump();
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       new_clicks == 0 && std::chrono::steady_clock::now() < end;) {
    pump(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(old_clicks, 0);
  EXPECT_EQ(new_clicks, 1);
}

TEST_F(TrayPlugins, BadArgumentsAndUnusedOperationsAreRefused) {
  EXPECT_FALSE(call("image", "from_path", {{"path", (dir_.path() / "missing.png").string()}}));
  EXPECT_FALSE(call("tray", "new", {{"options", {{"icon", 999}}}}));
  EXPECT_FALSE(call("tray", "new", {{"options", {{"menu", Json::array({999, "Menu"})}}}}));
  EXPECT_FALSE(call("menu", "new", {{"kind", "Submenu"}}));
  auto unused = call("tray", "set_temp_dir_path", {{"path", "/tmp"}});
  ASSERT_FALSE(unused);
  EXPECT_NE(unused.error().get<std::string>().find("not available on this platform"), std::string::npos);
}

// The tray host must leave the bus when its test ends, even after a request that failed (a click
// on an item that has gone): a host left behind holds the watcher name, and every later user of
// the bus fails with "Bus name already exists".
TEST(TrayHost, LeavesTheBusWhenItsTestEndsAfterAFailedRequest) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of scripts/run-tests.sh";
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr) << (error ? error->message : "");
  auto name_owned = [bus] {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned == TRUE;
  };
  {
    Watcher watcher;
    ASSERT_TRUE(watcher.ready());
    // An item at a path this process does not serve: reading its menu fails.
    GVariant* registered = g_dbus_connection_call_sync(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                       "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                                                       g_variant_new("(s)", "/gone/item"), nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    ASSERT_NE(registered, nullptr) << (error ? error->message : "");
    g_variant_unref(registered);

    auto answer = watcher.ask("click Quit\n");
    ASSERT_TRUE(answer.is_array() && answer.size() == 1 && answer[0].contains("error")) << answer.dump();
    EXPECT_FALSE(watcher.items().empty()) << "the host still answers after the failed click";
    EXPECT_TRUE(watcher.ends_after_input_closes(std::chrono::seconds(10)));
  }
  bool released = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !released && std::chrono::steady_clock::now() < end;) {
    released = !name_owned();
    if (!released) ::usleep(50000);
  }
  EXPECT_TRUE(released);
  g_object_unref(bus);
}

}  // namespace
