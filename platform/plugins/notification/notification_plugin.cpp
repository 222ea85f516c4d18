/*
 * Shows, replaces, lists and removes desktop notifications through libnotify. The operations share
 * one NotificationCenter, kept alive by the handlers that capture it, whose map ties each page id
 * to its libnotify object. An entry is added by show and leaves when the page removes it, when
 * showing fails, or when the "closed" signal reports that it has gone from the screen. The
 * permission operations answer with constants and do not touch the center.
 */
#include "platform/plugins/notification/notification_plugin.h"

#include <cstdint>
#include <map>
#include <string>

#include <libnotify/notify.h>

#include "logging/log.h"
#include "logging/try.h"

namespace platform::plugins {
namespace {

using desktop::CommandArgs;
using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;
using desktop::ReplyValue;

// One map entry. It holds the single reference to the libnotify object and the id of the signal
// handler connected to it, both given up in release(). Copies share that reference, so just one of
// them may be released. Title and body are kept for active().
struct Shown {
  NotifyNotification* notification = nullptr;
  gulong closed_handler = 0;
  std::string title;
  std::string body;
};

// The notifications this process has on screen, by the interface's numeric id. Main thread only.
class NotificationCenter {
 public:
  // Drops the references without closing anything on screen. Disconnecting the handlers matters
  // here, since they carry a raw pointer to this object.
  ~NotificationCenter() {
    for (auto& [id, shown] : shown_) release(shown);
  }

  std::expected<void, std::string> show(std::int64_t id, const std::string& title, const std::string& body,
                                        const std::string& icon, bool silent, bool auto_cancel) {
    // libnotify is initialised on the first show; if that fails, the next call tries again.
    if (!notify_is_initted() && !notify_init("VoxQuill"))
      return std::unexpected("Could not reach the notification service");
    NotifyNotification* n = nullptr;
    // The same id replaces what is on screen rather than stacking a second notification.
    if (auto it = shown_.find(id); it != shown_.end()) {
      n = it->second.notification;
      // Reusing the object keeps its "closed" handler connected, so only the texts and icon
      // change. An empty icon is passed as null, meaning no icon.
      notify_notification_update(n, title.c_str(), body.c_str(), icon.empty() ? nullptr : icon.c_str());
      it->second.title = title;
      it->second.body = body;
    } else {
      n = notify_notification_new(title.c_str(), body.c_str(), icon.empty() ? nullptr : icon.c_str());
      Shown entry{n, 0, title, body};
      // The handler id must be in the entry before it is copied into the map, or release() would
      // see 0 and leave the signal connected.
      entry.closed_handler = g_signal_connect(n, "closed", G_CALLBACK(&NotificationCenter::on_closed), this);
      shown_[id] = entry;
    }
    notify_notification_set_app_name(n, "VoxQuill");
    // Set on every call, so a reused notification takes the new silent value instead of keeping
    // the earlier one.
    notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(silent));
    // With auto_cancel the server chooses how long to show it; without, it is asked to keep it
    // until it is closed.
    notify_notification_set_timeout(n, auto_cancel ? NOTIFY_EXPIRES_DEFAULT : NOTIFY_EXPIRES_NEVER);
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
      // The text is copied out before the GError that owns it is freed.
      std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      // A failed show drops the entry, also when it was an update of an earlier notification, so
      // active() does not list it.
      forget(id);
      return std::unexpected(message);
    }
    return {};
  }

  Json active() const {
    Json list = Json::array();
    for (const auto& [id, shown] : shown_)
      list.push_back(Json{{"id", id}, {"title", shown.title}, {"body", shown.body}});
    return list;
  }

  // An unknown id is ignored, so removing twice does no harm. The result of closing is not
  // checked, and the entry is dropped either way.
  void remove(std::int64_t id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    notify_notification_close(it->second.notification, nullptr);  // gone already is fine
    forget(id);
  }

 private:
  // Called by libnotify when the notification closes. The signal brings only the object, so the id
  // is found by a search through the map. The return right after forget() is needed because the
  // iterator is no longer valid once its entry is erased.
  static void on_closed(NotifyNotification* n, gpointer self) {
    auto* center = static_cast<NotificationCenter*>(self);
    for (auto it = center->shown_.begin(); it != center->shown_.end(); ++it) {
      if (it->second.notification == n) {
        center->forget(it->first);
        return;
      }
    }
  }

  // Takes the entry out of the map first and then releases a copy, so the map does not hold a
  // pointer to an object that has been given up.
  void forget(std::int64_t id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    Shown shown = it->second;
    shown_.erase(it);
    release(shown);
  }

  // The handler is disconnected before the reference is dropped, while the object is certain to
  // exist. A handler id of 0 means none was connected.
  static void release(Shown& shown) {
    if (shown.closed_handler) g_signal_handler_disconnect(shown.notification, shown.closed_handler);
    g_object_unref(shown.notification);
  }

  std::map<std::int64_t, Shown> shown_;
};

}  // namespace

std::unique_ptr<desktop::Plugin> make_notification_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("notification");
  auto center = std::make_shared<NotificationCenter>();
  plugin->handle("is_permission_granted", [](const PluginCall&, Reply reply) { reply.resolve(true); });
  plugin->handle("request_permission", [](const PluginCall&, Reply reply) { reply.resolve("granted"); });
  plugin->handle("permission_state", [](const PluginCall&, Reply reply) { reply.resolve("granted"); });
  plugin->handle("notify", [center](const PluginCall& call) -> ReplyValue {
    // The fields sit one level down, inside "options"; a missing or mistyped required field ends
    // the call here through TRY, before anything is shown.
    Json options = TRY(CommandArgs(call.operation, call.args).object("options"));
    CommandArgs fields(call.operation, options);
    auto id = TRY(fields.i64("id"));
    auto title = TRY(fields.string("title"));
    auto body = TRY(fields.optional_string("body")).value_or("");
    auto icon = TRY(fields.optional_string("icon")).value_or("");
    auto silent = TRY(fields.optional_boolean("silent")).value_or(false);
    auto auto_cancel = TRY(fields.optional_boolean("autoCancel")).value_or(true);
    if (auto shown = center->show(id, title, body, icon, silent, auto_cancel); !shown) {
      // The failure is both logged and returned to the page.
      logging::get("platform::plugins::notification")->warn("Notification not shown: {}", shown.error());
      return std::unexpected(shown.error());
    }
    return nullptr;
  });
  plugin->handle("get_active", [center](const PluginCall&, Reply reply) { reply.resolve(center->active()); });
  // Entries without a numeric id name nothing on screen and are passed over.
  plugin->handle("remove_active", [center](const PluginCall& call) -> ReplyValue {
    auto list = TRY(CommandArgs(call.operation, call.args).optional_array("notifications")).value_or(Json::array());
    for (const auto& entry : list) {
      if (entry.is_object() && entry.contains("id") && entry["id"].is_number_integer())
        center->remove(entry["id"].get<std::int64_t>());
    }
    return nullptr;
  });
  return plugin;
}

}  // namespace platform::plugins
