#pragma once
// "process": ending or restarting the program through the application's own exit path (the
// main loop ends, the run events fire, windows close).
//   exit {code?: integer (0)}  → null, then the program ends with `code`
//   restart                    → null, then the program ends and starts again with the same
//                                command line once it has gone (system/relaunch.h)
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_process_plugin();

}  // namespace platform::plugins
