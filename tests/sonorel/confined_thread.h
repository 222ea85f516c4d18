#pragma once
// Runs work on a thread confined to a few of the cores this process may use, as `taskset` would
// confine the whole program; the threads that work starts inherit the confinement. Also counts the
// process's threads, to see how many a library started.
#include <dirent.h>
#include <sched.h>

#include <cstddef>
#include <thread>

namespace engine_threads_test {

inline std::size_t process_thread_count() {
  std::size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
  }
  return n;
}

// Runs `work` on a new thread allowed only the first `cores` cores of the current mask and waits
// for it. False (and nothing run) when fewer cores are available or the mask cannot be set.
template <typename Work>
bool run_confined(std::size_t cores, Work&& work) {
  cpu_set_t current;
  CPU_ZERO(&current);
  if (::sched_getaffinity(0, sizeof current, &current) != 0) return false;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  std::size_t taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
    if (CPU_ISSET(cpu, &current)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  if (taken < cores) return false;
  bool confined = false;
  std::thread thread([&] {
    confined = ::sched_setaffinity(0, sizeof chosen, &chosen) == 0;
    if (confined) work();
  });
  thread.join();
  return confined;
}

}  // namespace engine_threads_test
