/*
 * Prepares the desktop app at start-up: it tries the Fn key listener where its header exists, then
 * styles two windows by label. Success is the sole outcome.
 */
#include "lib/setup_app.h"

#include "logging/log.h"

#if __has_include("fn_key_listener/fn_key_listener.h")
#include "fn_key_listener/fn_key_listener.h"
#define VOXQUILL_HAS_FN_KEY_LISTENER 1
#endif

namespace voxquill_lib {

std::expected<void, std::string> setup_app(platform::desktop::App& app) {
#ifdef VOXQUILL_HAS_FN_KEY_LISTENER
  // A failed start is logged and setup continues, so the app runs without this listener.
  if (auto started = fn_key_listener::start_fn_key_listener(app); !started) {
    static auto log = voxquill::log::get("voxquill_lib");
    log->warn("[FnKeyListener] Global Fn key listener start failed: {}", started.error());
  }
#endif
  // Results are ignored: a missing window only skips its step.
  app.set_effect_material("main", hud_window_material);
  app.set_always_on_top("overlay", true);
  app.set_visible_on_all_workspaces("overlay", true);
  return {};
}

}  // namespace voxquill_lib
