#pragma once
// The program's entry: builds the runtime and runs the application body on the main thread.
//
// Start-up order: runtime → crash-log hook → PATH from the login shell → plugins (logging
// first) → managed state → set-up routine → single-instance handler → dispatcher → context (on
// a thread with an 8 MiB stack) → build (single-instance check, then logging and the other
// plugins) → event loop. The single instance is settled before the log file is prepared, so a
// second launch never deletes the running instance's log.
//
// `--automation` lets WebKitWebDriver drive the windows (end-to-end tests).
#include <string>
#include <vector>

#include "app/runtime.h"

namespace voxquill_lib::app {

// Never returns: the process ends when the event loop does.
[[noreturn]] void run(int argc, char** argv);

[[noreturn]] void run_main_future(Runtime& runtime, std::vector<std::string> args);

}  // namespace voxquill_lib::app
