/*
 * Keeps two separate thread pools behind one private struct and hands out their executors;
 * destruction blocks until the work queued on the task pool has finished, then on the blocking
 * pool.
 */
#include "app/runtime.h"

#include <algorithm>
#include <thread>

#include <asio/thread_pool.hpp>

namespace voxquill_lib::app {

struct Runtime::Pools {
  Pools(std::size_t tasks, std::size_t blocking) : tasks(tasks), blocking(blocking) {}
  asio::thread_pool tasks;
  asio::thread_pool blocking;
};

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(task_threads, blocking_threads)) {}

Runtime::~Runtime() {
  pools_->tasks.join();
  pools_->blocking.join();
}

std::size_t Runtime::default_task_threads() {
  // hardware_concurrency() may return 0 when the count is unknown; the maximum turns 0 or 1 into
  // 2.
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

asio::any_io_executor Runtime::tasks() {
  return pools_->tasks.get_executor();
}
asio::any_io_executor Runtime::blocking() {
  return pools_->blocking.get_executor();
}

}  // namespace voxquill_lib::app
