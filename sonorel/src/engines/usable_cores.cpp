#include "engines/usable_cores.h"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace sonorel::engines {

std::size_t usable_core_count() {
  // The kernel refuses (EINVAL) a mask smaller than its own, so grow until it fits.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (rc == 0) {
      if (count > 0) return static_cast<std::size_t>(count);
      break;
    }
    if (error != EINVAL) break;
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace sonorel::engines
