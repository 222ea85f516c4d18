#pragma once
// The one table of application commands, built once at start-up from every module's
// register_<module>_commands().
#include "dispatch/command_table.h"

namespace voxquill_lib::app {

dispatch::CommandTable build_command_table();

}  // namespace voxquill_lib::app
