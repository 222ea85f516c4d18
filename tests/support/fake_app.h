/*
 * Lets tests observe what code under test emits and which windows it focuses. Emitted events and
 * focus requests are stored under one mutex, and each new event wakes wait_for_events. Posted
 * main-thread work runs in order on a single thread, apart from the two pools.
 */
#pragma once
// A desktop App for unit tests: records emitted events, runs main-thread work on a private
// thread, and owns real thread pools for the executors.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "platform/desktop/app/app.h"

namespace voxquill_test {

class FakeApp : public platform::desktop::App {
 public:
  struct Event {
    std::string target;  // "" for every window
    std::string name;
    platform::desktop::Json payload;
  };

  // The work guard must exist before the thread calls run(), which would otherwise return at once
  // for lack of work. Members are initialised in declaration order, so main_, main_work_ and
  // main_thread_ must stay in that order.
  FakeApp() : main_work_(asio::make_work_guard(main_)), main_thread_([this] { main_.run(); }) {}
  ~FakeApp() override {
    main_work_.reset();
    // Makes run() return without starting handlers still queued, so pending main-thread work is
    // dropped; the join waits only for one already running.
    main_.stop();
    main_thread_.join();
    // Pool work is waited for while the mutex and event list still exist, so late tasks can still
    // record events.
    tasks_.join();
    blocking_.join();
  }

  void emit(std::string_view event, const platform::desktop::Json& payload) override { record("", event, payload); }
  void emit_to(std::string_view label, std::string_view event, const platform::desktop::Json& payload) override {
    record(std::string(label), event, payload);
  }
  // Queues the work even when called from the main thread itself, so it never runs inside this
  // call.
  void run_on_main(std::function<void()> fn) override { asio::post(main_, std::move(fn)); }
  asio::any_io_executor task_executor() override { return tasks_.get_executor(); }
  asio::any_io_executor blocking_executor() override { return blocking_.get_executor(); }
  bool focus_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    focused_.emplace_back(label);
    return true;
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until at least `n` events were recorded or `timeout` passed; answers the count.
  std::size_t wait_for_events(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Events recorded before the call count too. On a timeout the result is below `n`, so callers
    // must check it.
    cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
    return events_.size();
  }
  std::vector<std::string> focused() const {
    std::lock_guard lock(mutex_);
    return focused_;
  }

 private:
  void record(std::string target, std::string_view name, const platform::desktop::Json& payload) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::move(target), std::string(name), payload});
    }
    // Notifies after the lock is released, so a woken waiter need not block on it again.
    cv_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::vector<std::string> focused_;
  asio::io_context main_;
  asio::executor_work_guard<asio::io_context::executor_type> main_work_;
  std::thread main_thread_;
  asio::thread_pool tasks_{4};
  asio::thread_pool blocking_{8};
};

}  // namespace voxquill_test
