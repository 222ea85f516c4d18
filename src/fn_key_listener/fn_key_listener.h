#pragma once
// Reports presses and releases of the Fn key to every window as "fn-key-down" / "fn-key-up".
//
// On X11 the kernel's Fn key has no keycode, so the trigger is the key that produces XF86WakeUp
// (what many laptops send for Fn), watched session-wide through raw key events on a thread of its
// own. At most one listener runs per process; a listener whose display connection breaks clears
// that state, so a later start request starts a fresh one.
#include <expected>
#include <string>

#include "dispatch/command_table.h"

namespace platform::desktop {
class App;
}

namespace voxquill_lib::fn_key_listener {

// What the listener thread carries: where to emit, and the last key state it reported.
struct FnKeyTapContext {
  platform::desktop::App* app = nullptr;
  bool fn_down = false;
};

// Starts the listener unless one runs already. Set-up (display, XInput 2.2, key lookup, event
// selection) happens here, so its failure is the answer: "Missing Accessibility permissions" when
// no display with XInput 2.2 is reachable, another text when the key cannot be watched.
std::expected<void, std::string> start_fn_key_listener(platform::desktop::App& app);

// Whether a listener is starting or running.
bool fn_key_listener_running();

// One key transition as the listener saw it; emits only when the state changes.
void fn_key_tap_callback(FnKeyTapContext& context, bool pressed);

// `initialize_fn_key_listener`.
void register_fn_key_commands(dispatch::CommandTable& table);

}  // namespace voxquill_lib::fn_key_listener
