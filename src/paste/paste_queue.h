#pragma once
// Runs paste and Enter sequences one after another, process-wide. A second write_text that
// started while the first still waited would save the first transcript as the "original"
// clipboard and the user's own clipboard would be lost for good; keystrokes of two sequences
// would also interleave in the focused application.
#include <deque>
#include <functional>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace voxquill_lib::paste {

class PasteQueue {
 public:
  using Job = std::move_only_function<asio::awaitable<void>()>;

  // The queue every paste and Enter command goes through.
  static PasteQueue& instance();

  // Starts `job` on `executor` once every job enqueued before it has finished.
  void enqueue(asio::any_io_executor executor, Job job);

 private:
  struct Pending {
    asio::any_io_executor executor;
    Job job;
  };
  void start(Pending pending);
  void finished();

  std::mutex mutex_;
  std::deque<Pending> waiting_;
  bool busy_ = false;
};

}  // namespace voxquill_lib::paste
