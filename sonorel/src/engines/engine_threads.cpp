/*
 * Reports the usable core count with spinning off, unless one process-wide atomic flag makes later
 * calls return the default-constructed {0, true} instead.
 */
#include "engines/engine_threads.h"

#include <atomic>

#include "engines/usable_cores.h"

namespace sonorel::engines {
namespace {

std::atomic<bool> library_defaults{false};

}  // namespace

EngineThreads engine_threads() {
  if (library_defaults.load()) return EngineThreads{};
  return EngineThreads{.count = usable_core_count(), .allow_spinning = false};
}

void use_library_thread_defaults(bool on) {
  library_defaults.store(on);
}

}  // namespace sonorel::engines
