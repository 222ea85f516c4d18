/*
 * Tries the key listener first and then the window calls, none depending on the one before, so a
 * listener failure costs only a warning in the log.
 */
#include "app/setup_app.h"

#include "fn_key_listener/fn_key_listener.h"
#include "logging/log.h"

namespace voxquill_lib::app {

std::expected<void, std::string> setup_app(platform::desktop::App& app) {
  if (auto started = fn_key_listener::start_fn_key_listener(app); !started) {
    static auto log = logging::get("voxquill_lib");
    log->warn("[FnKeyListener] Global Fn key listener start failed: {}", started.error());
  }
  // Results are ignored: a missing window only skips its step.
  app.set_effect_material("main", hud_window_material);
  app.set_always_on_top("overlay", true);
  app.set_visible_on_all_workspaces("overlay", true);
  return {};
}

}  // namespace voxquill_lib::app
