/*
 * Blocks callers of wait on a condition variable while closed_ is set, except on threads that
 * marked themselves through a thread-local flag.
 */
#include "process/path_gate.h"

namespace voxquill_lib::process {

namespace {
// Nothing resets it, so a pass lasts as long as its thread.
thread_local bool passes = false;
}

PathGate& PathGate::instance() {
  static PathGate gate;
  return gate;
}

void PathGate::let_this_thread_pass() {
  passes = true;
}

void PathGate::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void PathGate::open() {
  {
    std::lock_guard lock(mutex_);
    closed_ = false;
  }
  opened_.notify_all();
}

void PathGate::wait() {
  if (passes) return;
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return !closed_; });
}

}  // namespace voxquill_lib::process
