/*
 * An empty handler; its parameters are unnamed because nothing reads them.
 */
#include "lib/on_run_event.h"

namespace voxquill_lib {

void on_run_event(platform::desktop::App&, platform::desktop::RunEvent) {}

}  // namespace voxquill_lib
