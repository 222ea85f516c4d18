/*
 * Checks a listener that reports presses and releases of one key while another connection sends
 * keys to a private X server. The listener's run call blocks, so a recorder runs it on a second
 * thread and gathers its reports for the test to poll. Stopping the listener, or losing the
 * server, is what ends that thread.
 */
#include "platform/input/raw_key_listener.h"

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/input/key_synthesizer.h"
#include "private_xvfb.h"

namespace {

using namespace platform::input;
using voxquill_test::PrivateXvfb;
using namespace std::chrono_literals;

// Runs a listener on its own thread and records what it reports.
class Recorder {
 public:
  // The thread starts in the body, when all members exist; it uses the mutex and the list at once.
  explicit Recorder(std::unique_ptr<RawKeyListener> listener) : listener_(std::move(listener)) {
    ended_ = std::async(std::launch::async, [this] {
      return listener_->run([this](bool pressed) {
        std::lock_guard lock(mutex_);
        seen_.push_back(pressed);
      });
    });
  }
  // Stop must come before the wait, or the wait would last forever. A test that has already taken
  // the result leaves the future invalid, and waiting on it would be undefined, hence the check.
  ~Recorder() {
    listener_->stop();
    if (ended_.valid()) ended_.wait();
  }
  // Looks every 10 ms, up to 200 times, so it gives up after about two seconds and returns what
  // there is.
  std::vector<bool> wait_for(std::size_t n) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (seen_.size() >= n) return seen_;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Returned by reference so that a test can wait on the future and take its result, which works
  // once.
  std::future<std::expected<void, std::string>>& ended() { return ended_; }
  RawKeyListener& listener() { return *listener_; }

 private:
  std::unique_ptr<RawKeyListener> listener_;
  std::mutex mutex_;
  std::vector<bool> seen_;
  std::future<std::expected<void, std::string>> ended_;
};

// The window system sends ordinary key events to the focused window; here no window exists at all.
// Return and V are tapped around the watched key and must leave no trace: six calls give just
// press, press, release.
TEST(RawKeyListener, SeesOnlyItsKeyWithoutFocusOrGrab) {
  PrivateXvfb server;
  ASSERT_TRUE(server.ok()) << server.error();
  auto listener = RawKeyListener::open(keysym::kXF86WakeUp, server.display());
  ASSERT_TRUE(listener.has_value()) << listener.error().message;
  EXPECT_EQ((*listener)->keycode(), 151);
  Recorder recorder(std::move(*listener));

  auto keys = KeySynthesizer::create(server.display());
  ASSERT_TRUE(keys.has_value()) << keys.error();
  ASSERT_TRUE((*keys)->tap(keysym::kReturn));
  ASSERT_TRUE((*keys)->press(keysym::kXF86WakeUp));
  ASSERT_TRUE((*keys)->press(keysym::kXF86WakeUp));  // a second press of a held key arrives too
  ASSERT_TRUE((*keys)->tap(keysym::kLowerV));
  ASSERT_TRUE((*keys)->release(keysym::kXF86WakeUp));
  ASSERT_TRUE((*keys)->sync());
  EXPECT_EQ(recorder.wait_for(3), (std::vector<bool>{true, true, false}));
}

// The two endings differ in the result: a requested stop is a success, a lost server an error.
TEST(RawKeyListener, StopEndsRunAndAServerThatGoesAwayIsReported) {
  PrivateXvfb server;
  ASSERT_TRUE(server.ok()) << server.error();
  {
    auto listener = RawKeyListener::open(keysym::kXF86WakeUp, server.display());
    ASSERT_TRUE(listener.has_value());
    (*listener)->stop();  // before run: run returns at once
    EXPECT_TRUE((*listener)->run([](bool) {}).has_value());
  }
  // A fresh listener, as the one above has already been stopped.
  auto listener = RawKeyListener::open(keysym::kXF86WakeUp, server.display());
  ASSERT_TRUE(listener.has_value());
  Recorder recorder(std::move(*listener));
  server.stop();
  // The time limit turns a run that never notices the loss into a failure at this line, before get
  // would block on it.
  ASSERT_EQ(recorder.ended().wait_for(10s), std::future_status::ready);
  auto ended = recorder.ended().get();
  EXPECT_FALSE(ended.has_value());
}

// The kind lets a caller tell a missing display from a keyboard map without the key. Both are
// known before any thread runs.
TEST(RawKeyListener, SetUpErrorsAreReturnedByOpen) {
  auto nowhere = RawKeyListener::open(keysym::kXF86WakeUp, ":4999");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().kind, RawKeyListener::ErrorKind::NoDisplay);

  PrivateXvfb server;
  ASSERT_TRUE(server.ok()) << server.error();
  auto no_key = RawKeyListener::open(0x10fffff0, server.display());
  ASSERT_FALSE(no_key.has_value());
  EXPECT_EQ(no_key.error().kind, RawKeyListener::ErrorKind::NoKey);
}

}  // namespace
