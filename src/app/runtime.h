#pragma once
// The asynchronous runtime that command bodies run on: a pool for short tasks and a larger one
// for bodies that block (recorder, transcription, files), so neither starves the other.
#include <cstddef>
#include <memory>

#include <asio/any_io_executor.hpp>

namespace voxquill_lib::app {

class Runtime {
 public:
  // Throws std::system_error when a worker thread cannot be started.
  Runtime(std::size_t task_threads, std::size_t blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // One worker per core for tasks (at least two), more for blocking bodies.
  static std::size_t default_task_threads();
  static constexpr std::size_t default_blocking_threads = 16;

  asio::any_io_executor tasks();
  asio::any_io_executor blocking();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace voxquill_lib::app
