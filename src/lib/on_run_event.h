#pragma once
// Run events of the event loop (ready, exit). Usage analytics would record "app_started" and
// "app_exited" here; this build carries no analytics plugin, so every event is ignored.
#include "desktop/application.h"

namespace voxquill_lib {

void on_run_event(platform::desktop::App& app, platform::desktop::RunEvent event);

}  // namespace voxquill_lib
