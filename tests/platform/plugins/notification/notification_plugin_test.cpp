// The notification plugin talking to a small notification server run by the test itself on
// its own thread, which records what it was asked to show and close.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/desktop/plugin_host/plugin.h"
#include "platform/plugins/notification/notification_plugin.h"

namespace {

using platform::desktop::Json;
using platform::desktop::PluginCall;
using platform::desktop::Reply;
using platform::desktop::ReplyValue;

// GDBus checks incoming calls against this description before they reach on_call. Notify's inputs
// therefore have to match the format string that unpacks them there.
constexpr const char* introspection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

class FakeNotificationServer {
 public:
  struct Shown {
    std::string summary, body;
    bool suppress_sound = false;
    int timeout = 0;
  };

  FakeNotificationServer() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    // state_ leaves 0 once the outcome is known; waiting for it lets the plugin find the name
    // already owned.
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return state_ != 0; });
  }
  ~FakeNotificationServer() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return state_ == 1;
  }
  std::map<guint32, Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int notify_calls() {
    std::lock_guard lock(mutex_);
    return notify_calls_;
  }
  // The user dismissed a notification: the server tells its owner.
  void close_from_server(guint32 id) {
    // Runs the close on the server's thread, where the connection is served, instead of on the
    // test's. The pair is handed over to the callback, which deletes it and returns
    // G_SOURCE_REMOVE so that it runs only once.
    g_main_context_invoke(
        context_,
        +[](gpointer p) -> gboolean {
          auto* args = static_cast<std::pair<FakeNotificationServer*, guint32>*>(p);
          args->first->close(args->second, 2);
          delete args;
          return G_SOURCE_REMOVE;
        },
        new std::pair<FakeNotificationServer*, guint32>(this, id));
  }

 private:
  void run() {
    // A context of its own leaves the default one to the test thread, where pump_until serves the
    // plugin's signals.
    context_ = g_main_context_new();
    // Has to come before the object is registered and the name requested, since GDBus delivers
    // their callbacks to the context that is the thread's default at that time.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusNodeInfo* node = connection_ ? g_dbus_node_info_new_for_xml(introspection, &error) : nullptr;
    static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::on_call, nullptr, nullptr, {}};
    if (node)
      g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                        this, nullptr, &error);
    guint owner = 0;
    if (connection_ && node) {
      // The first callback runs when the name is acquired, the second when it is lost or cannot be
      // had. Both come through the main loop, so the constructor is released only after
      // g_main_loop_run starts below.
      owner = g_bus_own_name_on_connection(
          connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
          +[](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeNotificationServer*>(self)->set_state(1);
          },
          +[](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeNotificationServer*>(self)->set_state(-1);
          },
          this, nullptr);
    } else {
      // Without a connection or a parsed description no callback will come, so the failure is
      // reported directly to spare the constructor its full wait.
      set_state(-1);
    }
    if (error) g_error_free(error);
    g_main_loop_run(loop_);
    // Back on the thread that set everything up, since the context has to be popped by the thread
    // that pushed it.
    if (owner) g_bus_unown_name(owner);
    if (node) g_dbus_node_info_unref(node);
    if (connection_) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  void set_state(int s) {
    std::lock_guard lock(mutex_);
    // Only the first outcome counts: a name lost after it was once acquired leaves state_ at 1.
    if (state_ == 0) state_ = s;
    cv_.notify_all();
  }

  void close(guint32 id, guint32 reason) {
    {
      // The lock covers only the record and is released before the signal is emitted. An id that
      // is not shown is simply not found, and the signal goes out all the same.
      std::lock_guard lock(mutex_);
      shown_.erase(id);
    }
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, reason), nullptr);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationServer*>(data);
    std::string m = method;
    if (m == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "voxquill-test", "1", "1.2"));
    } else if (m == "Notify") {
      const gchar *app, *icon, *summary, *body;
      guint32 replaces;
      GVariant *actions, *hints;
      gint32 timeout;
      // The & fields point into params and need no freeing; the @ fields are new references, which
      // is why actions and hints are released below.
      g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      gboolean suppress = FALSE;
      // The lookup leaves suppress at FALSE when the hint is absent.
      g_variant_lookup(hints, "suppress-sound", "b", &suppress);
      guint32 id;
      {
        std::lock_guard lock(self->mutex_);
        ++self->notify_calls_;
        // A replaces value of 0 asks for a new notification and takes the next id, starting at 1.
        // Any other value is kept as the id, so its record is overwritten and the count on screen
        // does not grow.
        id = replaces ? replaces : ++self->next_id_;
        self->shown_[id] = Shown{summary, body, suppress != FALSE, timeout};
      }
      g_variant_unref(actions);
      g_variant_unref(hints);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (m == "CloseNotification") {
      guint32 id;
      g_variant_get(params, "(u)", &id);
      // The closed signal is sent before the call is answered, with reason 3 where a dismissal by
      // the user has 2.
      self->close(id, 3);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  // 0 while starting, 1 once the name is owned, -1 when that failed; guarded by mutex_.
  int state_ = 0;
  int notify_calls_ = 0;
  guint32 next_id_ = 0;
  std::map<guint32, Shown> shown_;
};

// Puts a fresh server and plugin on the test bus for each test. The server is declared first, so
// it owns the name before the plugin is made and outlives it.
class NotificationPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus && *bus) << "needs the private session bus of tests/services/20-dbus.sh";
    ASSERT_TRUE(server.ready()) << "could not own org.freedesktop.Notifications on the test bus";
  }

  ReplyValue call(const std::string& op, Json args = Json::object()) {
    // Stays in place if the handler gives no answer. The callback writes to this local by
    // reference, so the helper suits only operations that answer before their handler returns.
    ReplyValue result = std::unexpected(Json("no answer"));
    PluginCall c{"notification", op, std::move(args), "main", nullptr};
    (*plugin->find(op))(c, Reply(op, [&](ReplyValue v) { result = std::move(v); }));
    return result;
  }

  // Lets the plugin see signals from the server (they arrive on the default main context).
  void pump_until(const std::function<bool()>& done) {
    // Gives up after five seconds without failing, so the caller has to check its condition again
    // afterwards.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until) {
      // Handles everything that is pending without blocking, so that the time limit is still
      // looked at when no signal comes.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  FakeNotificationServer server;
  std::unique_ptr<platform::desktop::Plugin> plugin = platform::plugins::make_notification_plugin();
};

TEST_F(NotificationPluginTest, ShowsReplacesAndRemovesById) {
  EXPECT_EQ(call("is_permission_granted").value(), Json(true));
  EXPECT_EQ(call("request_permission").value(), Json("granted"));

  // This id is the page's own. The server hands out another, so the plugin has to keep the two
  // matched.
  Json first = {{"options", {{"id", 1234567}, {"title", "Transcribing"}, {"body", "one"}, {"silent", true}}}};
  ASSERT_TRUE(call("notify", first)) << call("notify", first).error().dump();
  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.begin()->second.summary, "Transcribing");
  EXPECT_TRUE(shown.begin()->second.suppress_sound);

  // The same numeric id replaces the notification on screen instead of adding one.
  Json second = {{"options", {{"id", 1234567}, {"title", "Done"}, {"body", "two"}, {"autoCancel", false}}}};
  ASSERT_TRUE(call("notify", second));
  shown = server.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.begin()->second.summary, "Done");
  EXPECT_EQ(shown.begin()->second.timeout, 0) << "autoCancel false never expires";

  ASSERT_TRUE(call("notify", {{"options", {{"id", 7}, {"title", "Other"}}}}));
  auto active = call("get_active").value();
  // Listed by id and not by age: 7 comes first although it was shown last. The replaced
  // notification appears once, with its newer title.
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0]["id"], 7);
  EXPECT_EQ(active[1]["id"], 1234567);
  EXPECT_EQ(active[1]["title"], "Done");

  // 99 was never shown; an unknown id in the list must not stop the others from being removed.
  ASSERT_TRUE(call("remove_active", {{"notifications", Json::array({{{"id", 1234567}}, {{"id", 99}}})}}));
  EXPECT_EQ(call("get_active").value().size(), 1u);
  EXPECT_EQ(server.shown().size(), 1u);
}

TEST_F(NotificationPluginTest, ForgetsNotificationsTheUserClosed) {
  ASSERT_TRUE(call("notify", {{"options", {{"id", 5}, {"title", "Hello"}}}}));
  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 1u);
  // The signal carries the server's id and not the page's 5, so the plugin has to find its own
  // entry from that.
  server.close_from_server(shown.begin()->first);
  pump_until([&] { return call("get_active").value().empty(); });
  EXPECT_TRUE(call("get_active").value().empty());
  // A later notification with the same id is new again.
  ASSERT_TRUE(call("notify", {{"options", {{"id", 5}, {"title", "Again"}}}}));
  // Counts calls and not notifications on screen: both notify calls reached the server.
  EXPECT_EQ(server.notify_calls(), 2);
}

TEST_F(NotificationPluginTest, RejectsMalformedOptions) {
  // In turn: no options at all, no id, no title, and an id given as text.
  for (Json args : {Json::object(), Json{{"options", {{"title", "no id"}}}}, Json{{"options", {{"id", 1}}}},
                    Json{{"options", {{"id", "1"}, {"title", "t"}}}}}) {
    auto r = call("notify", args);
    EXPECT_FALSE(r) << args.dump();
  }
  // The refusals come before the server is asked for anything.
  EXPECT_EQ(server.notify_calls(), 0);
}

}  // namespace
