#pragma once
// "event": listen, unlisten, emit and emit_to between the pages and the native side.
//   listen    {event}                  → listener id (the page keeps its handler under it)
//   unlisten  {event, eventId}         → null
//   emit      {event, payload}         → null, to every window that listens
//   emit_to   {target, event, payload} → null, to window `target` only (a label, or {label})
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_event_plugin();

}  // namespace platform::plugins
