#pragma once
// The set-up routine, run once the event loop is ready and the configured windows exist: starts
// the Fn-key listener, gives "main" its visual-effect material, and makes "overlay" always on
// top and visible on all workspaces. Always succeeds; a missing window or a failed window
// request is skipped.
#include <expected>
#include <string>

#include "platform/desktop/app/app.h"

namespace voxquill_lib::app {

// NSVisualEffectMaterialHUDWindow.
inline constexpr int hud_window_material = 13;

std::expected<void, std::string> setup_app(platform::desktop::App& app);

}  // namespace voxquill_lib::app
