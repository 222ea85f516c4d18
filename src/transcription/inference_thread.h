#pragma once
// InferenceThread: one long-lived thread that runs an engine's inference calls, one at a time,
// for callers on any thread.
//
//   InferenceThread inference;
//   auto transcript = inference.run([&] { return engine.transcribe_samples(std::move(samples), params); });
//
// What an inference call leaves behind belongs to the thread that made it: whisper.cpp's OpenMP
// worker team and the malloc arena that keeps the call's freed buffers for reuse. Made from the
// blocking pool, every pool thread in turn grew its own, so the program's memory rose with each
// transcription until all of them had; made here, there is one of each, reused by every call.
// The thread starts with the first call and is joined when the object is destroyed.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace voxquill_lib::transcription {

class InferenceThread {
 public:
  InferenceThread() = default;
  ~InferenceThread();
  InferenceThread(const InferenceThread&) = delete;
  InferenceThread& operator=(const InferenceThread&) = delete;

  // Runs `work` on the inference thread and answers its result (or rethrows what it threw),
  // waiting until it is done. Never call it from the inference thread itself.
  template <class F>
  std::invoke_result_t<F&> run(F&& work) {
    std::packaged_task<std::invoke_result_t<F&>()> task(std::forward<F>(work));
    auto done = task.get_future();
    // The task lives on this stack until done.get() returns, after the thread has run it.
    submit([&task] { task(); });
    return done.get();
  }

 private:
  void submit(std::function<void()> job);
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace voxquill_lib::transcription
