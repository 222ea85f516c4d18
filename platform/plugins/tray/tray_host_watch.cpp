/*
 * Keeps a flag true while a session-bus name has an owner; GLib reports the state from the main
 * loop, so present() is false until the first report.
 */
#include "platform/plugins/tray/tray_host_watch.h"

#include <gio/gio.h>

namespace platform::plugins {

TrayHostWatch::TrayHostWatch() {
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<TrayHostWatch*>(self)->present_ = true;
      },
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<TrayHostWatch*>(self)->present_ = false; }, this,
      nullptr);
}

TrayHostWatch::~TrayHostWatch() {
  // Ends the callbacks, which hold a raw pointer to this object.
  if (watch_ != 0) g_bus_unwatch_name(watch_);
}

}  // namespace platform::plugins
