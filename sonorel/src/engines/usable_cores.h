#pragma once
// The number of cores the calling thread may run on.
//
// The inference libraries size their thread pools from every core of the machine, whatever the
// process is confined to (taskset, cgroups' cpusets, container limits); the engines ask here
// instead.
#include <cstddef>

namespace sonorel::engines {

// The cores in the calling thread's affinity mask (which every thread it starts inherits); the
// machine's count when the mask cannot be read; never less than 1.
std::size_t usable_core_count();

}  // namespace sonorel::engines
