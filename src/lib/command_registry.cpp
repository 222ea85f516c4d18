#include "lib/command_registry.h"

namespace voxquill_lib {

CommandTable build_command_table() {
  CommandTable table;
  // Each module adds its commands here as its bodies exist.
  return table;
}

}  // namespace voxquill_lib
