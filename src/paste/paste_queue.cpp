/*
 * Runs one coroutine job at a time, with busy_ marking the chain as active. While it is set,
 * enqueue only appends to waiting_; each completion calls finished, which starts the next job or
 * clears the flag when none is left.
 */
#include "paste/paste_queue.h"

#include <asio/co_spawn.hpp>

namespace voxquill_lib::paste {

PasteQueue& PasteQueue::instance() {
  // Lives as long as the process: jobs may still be finishing while static destructors run.
  static auto* queue = new PasteQueue;
  return *queue;
}

void PasteQueue::enqueue(asio::any_io_executor executor, Job job) {
  {
    std::lock_guard lock(mutex_);
    if (busy_) {
      waiting_.push_back({std::move(executor), std::move(job)});
      return;
    }
    busy_ = true;
  }
  start({std::move(executor), std::move(job)});
}

void PasteQueue::start(Pending pending) {
  auto executor = pending.executor;
  // The exception is dropped, so a job that throws still hands the turn on.
  asio::co_spawn(executor, pending.job(), [this](std::exception_ptr) { finished(); });
}

void PasteQueue::finished() {
  Pending next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      busy_ = false;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  // Started unlocked, since the job's code may itself call enqueue, which takes mutex_.
  start(std::move(next));
}

}  // namespace voxquill_lib::paste
