#include "fn_key_listener/fn_key_listener.h"

#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <asio/post.hpp>

#include "fake_app.h"
#include "invoke.h"
#include "platform/input/key_synthesizer.h"
#include "private_xvfb.h"

namespace {

using namespace std::chrono_literals;
using platform::input::KeySynthesizer;
namespace keysym = platform::input::keysym;
using voxquill_lib::fn_key_listener::fn_key_listener_running;
using voxquill_lib::fn_key_listener::start_fn_key_listener;
using voxquill_test::FakeApp;
using voxquill_test::PrivateXvfb;

int thread_count() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
  }
  return n;
}

std::vector<std::string> names(const FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.events()) {
    EXPECT_EQ(e.target, "");  // every window
    EXPECT_TRUE(e.payload.is_null());
    out.push_back(e.name);
  }
  return out;
}

bool wait_until(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
  return condition();
}

class FnKeyListener : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << server_.error();
    ::setenv("DISPLAY", server_.display().c_str(), 1);
    auto keys = KeySynthesizer::create(server_.display());
    ASSERT_TRUE(keys.has_value()) << keys.error();
    keys_ = std::move(*keys);
  }

  // Presses and releases the key once more and waits until the listener has reported that pair
  // after the `expected` events the keys sent before it should give. The listener reports in
  // server order, and may still be working through those keys when this is called (a loaded
  // machine), so the count to wait for comes from the test, never from what was seen so far.
  // A short pause then lets any event that should not be there arrive.
  void marker(std::size_t expected) {
    ASSERT_TRUE(keys_->press(keysym::kXF86WakeUp));
    ASSERT_TRUE(keys_->release(keysym::kXF86WakeUp));
    ASSERT_TRUE(keys_->sync());
    ASSERT_GE(app_.wait_for_events(expected + 2, 20s), expected + 2);
    std::this_thread::sleep_for(200ms);
  }

  PrivateXvfb server_;
  std::unique_ptr<KeySynthesizer> keys_;
  // The listener thread outlives the test body (it runs until the process ends), so the
  // application it emits to must as well, as in the real program.
  FakeApp& app_ = *new FakeApp;
};

TEST_F(FnKeyListener, PressAndReleaseGiveOneDownAndOneUp) {
  ASSERT_TRUE(start_fn_key_listener(app_).has_value());
  ASSERT_TRUE(keys_->press(keysym::kXF86WakeUp));
  ASSERT_TRUE(keys_->release(keysym::kXF86WakeUp));
  ASSERT_TRUE(keys_->sync());
  app_.wait_for_events(2, 5s);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(names(app_), (std::vector<std::string>{"fn-key-down", "fn-key-up"}));
}

TEST_F(FnKeyListener, RepeatedStateAndOtherKeysEmitNothing) {
  ASSERT_TRUE(start_fn_key_listener(app_).has_value());
  ASSERT_TRUE(keys_->press(keysym::kXF86WakeUp));
  ASSERT_TRUE(keys_->press(keysym::kXF86WakeUp));  // same state: nothing
  ASSERT_TRUE(keys_->tap(0xffe1));                 // Shift while held: nothing
  ASSERT_TRUE(keys_->tap(keysym::kReturn));
  ASSERT_TRUE(keys_->release(keysym::kXF86WakeUp));
  ASSERT_TRUE(keys_->tap(keysym::kLowerV));  // other keys while released: nothing
  ASSERT_TRUE(keys_->sync());
  marker(2);
  EXPECT_EQ(names(app_), (std::vector<std::string>{"fn-key-down", "fn-key-up", "fn-key-down", "fn-key-up"}));
}

TEST_F(FnKeyListener, WithoutADisplayTheCommandFailsAndNoThreadStarts) {
  ::unsetenv("DISPLAY");
  voxquill_lib::dispatch::CommandTable table;
  voxquill_lib::fn_key_listener::register_fn_key_commands(table);
  int threads = thread_count();
  auto reply = voxquill_test::invoke(table, "initialize_fn_key_listener", nullptr, &app_);
  EXPECT_EQ(reply, std::unexpected(voxquill_lib::dispatch::Json("Missing Accessibility permissions")));
  EXPECT_FALSE(fn_key_listener_running());
  EXPECT_EQ(thread_count(), threads);
}

TEST_F(FnKeyListener, TwoInitialisationsStartOneListener) {
  voxquill_lib::dispatch::CommandTable table;
  voxquill_lib::fn_key_listener::register_fn_key_commands(table);
  // The application's pools started their threads when it was built.
  int threads = thread_count();
  auto first = voxquill_test::invoke(table, "initialize_fn_key_listener", nullptr, &app_);
  auto second = voxquill_test::invoke(table, "initialize_fn_key_listener", nullptr, &app_);
  EXPECT_EQ(first, voxquill_lib::dispatch::Json(true));
  EXPECT_EQ(second, voxquill_lib::dispatch::Json(true));
  EXPECT_TRUE(fn_key_listener_running());
  EXPECT_EQ(thread_count(), threads + 1);
  EXPECT_TRUE(start_fn_key_listener(app_).has_value());
  EXPECT_EQ(thread_count(), threads + 1);
  marker(0);
  EXPECT_EQ(names(app_).size(), 2u);  // one listener: each transition reported once
}

TEST_F(FnKeyListener, ADeadListenerCanBeStartedAgainFromReleased) {
  ASSERT_TRUE(start_fn_key_listener(app_).has_value());
  ASSERT_TRUE(keys_->press(keysym::kXF86WakeUp));  // held when the display goes away
  ASSERT_TRUE(keys_->sync());
  ASSERT_EQ(app_.wait_for_events(1, 5s), 1u);
  keys_.reset();
  server_.stop();
  ASSERT_TRUE(wait_until([] { return !fn_key_listener_running(); })) << "the running flag was not cleared";

  PrivateXvfb next;
  ASSERT_TRUE(next.ok()) << next.error();
  ::setenv("DISPLAY", next.display().c_str(), 1);
  ASSERT_TRUE(start_fn_key_listener(app_).has_value());
  EXPECT_TRUE(fn_key_listener_running());
  auto keys = KeySynthesizer::create(next.display());
  ASSERT_TRUE(keys.has_value());
  ASSERT_TRUE((*keys)->press(keysym::kXF86WakeUp));
  ASSERT_TRUE((*keys)->release(keysym::kXF86WakeUp));
  ASSERT_TRUE((*keys)->sync());
  app_.wait_for_events(3, 5s);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(names(app_), (std::vector<std::string>{"fn-key-down", "fn-key-down", "fn-key-up"}));
}

}  // namespace
