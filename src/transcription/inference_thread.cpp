/*
 * Callers append jobs to one queue and a single worker runs them in the order they came; mutex_
 * guards the queue and the stop flag, and wake_ signals a change to either.
 */
#include "transcription/inference_thread.h"

#include <pthread.h>

namespace voxquill_lib::transcription {

InferenceThread::~InferenceThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // Jobs already queued still run first, because loop() returns only once the queue is empty.
  if (thread_.joinable()) thread_.join();
}

void InferenceThread::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Done under the lock, so two first callers can't both start a thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  wake_.notify_one();
}

void InferenceThread::loop() {
  ::pthread_setname_np(::pthread_self(), "inference");
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, with nothing left to run
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Released during the job so that submit() doesn't block behind a long inference.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace voxquill_lib::transcription
