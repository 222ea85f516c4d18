#pragma once
// Start-up takes PATH from the user's login shell on a thread of its own, beside the window and
// web view coming up. Until it is done, every child we start would see the bare PATH a desktop
// launch inherits, so start_process waits at this gate. The thread doing the work passes freely
// (it starts the shell itself).
#include <condition_variable>
#include <mutex>

namespace voxquill_lib::process {

class PathGate {
 public:
  static PathGate& instance();

  // Closed before the PATH thread starts, so nothing can slip through ahead of it.
  void close();
  void open();
  // The calling thread (the one that runs the login shell) is never held.
  void let_this_thread_pass();
  // Returns once the gate is open.
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool closed_ = false;
};

}  // namespace voxquill_lib::process
