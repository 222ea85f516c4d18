#pragma once
// "notification": desktop notifications through libnotify (the notification server on the
// session bus). Notifications are tracked by the numeric id the interface gives them, so a
// new notification with the same id can replace the one on screen.
//   is_permission_granted       → true (the desktop has no permission prompt)
//   request_permission          → "granted"
//   permission_state            → "granted"
//   notify {options: {id, title, body?, icon?, silent?, autoCancel?}} → null
//   get_active                  → [{id, title, body}] of those still shown
//   remove_active {notifications: [{id}]} → null
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_notification_plugin();

}  // namespace platform::plugins
