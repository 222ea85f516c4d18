#pragma once
// "global-shortcut": shortcuts for the whole desktop session (input/global_hotkeys.h). The page
// names a handler: an event it listens to, which then receives, in the registering window,
// {shortcut, id, state: "Pressed" | "Released"} for each press and release of the shortcut.
//   register     {shortcuts: [accelerator...], handler: event} → null; all or none are taken:
//                an invalid accelerator, one registered already or one held by another
//                application rejects with the reason
//   register_all {shortcuts, handler}                        → the same
//   unregister   {shortcuts: [accelerator...]}               → null (unknown ones are ignored)
//   unregister_all                                           → null
//   is_registered {shortcut}                                 → bool
// Accelerators are matched by their text as registered.
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_global_shortcut_plugin();

}  // namespace platform::plugins
