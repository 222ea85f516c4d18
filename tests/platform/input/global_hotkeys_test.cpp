// Grabs on a private Xvfb, keys pressed and held through XTest from another connection, as a
// user's keyboard would.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/input/global_hotkeys.h"
#include "platform/input/key_synthesizer.h"
#include "private_xvfb.h"

namespace {

using platform::input::GlobalHotkeys;
using platform::input::parse_accelerator;

// Key symbols, not key codes: the synthesizer looks up the code in the map of the server it is
// connected to.
constexpr std::uint32_t control_l = 0xffe3, shift_l = 0xffe1, caps_lock = 0xffe5, f8 = 0xffc5, num_lock = 0xff7f;

// Collects the events in order of arrival. The lock is needed because the callback may run on
// another thread than the test that reads them.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::uint64_t, GlobalHotkeys::State>> events;

  void add(std::uint64_t id, GlobalHotkeys::State s) {
    std::lock_guard lock(mutex);
    events.emplace_back(id, s);
    changed.notify_all();
  }
  // Returns a copy of all events so far, once there are at least n or the time is up. It does not
  // fail on a timeout, so the caller must check the size. With n = 0 it returns at once, which
  // makes it a plain snapshot.
  auto wait_for(std::size_t n, std::chrono::milliseconds within = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, within, [&] { return events.size() >= n; });
    return events;
  }
};

// The order of the members matters. They are destroyed from last to first, so the hotkeys go
// before seen_, which their callback writes to, and both connections close before the server they
// talk to.
class GlobalHotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok()) << xvfb_.error();
    auto opened =
        GlobalHotkeys::open([this](std::uint64_t id, GlobalHotkeys::State s) { seen_.add(id, s); }, xvfb_.display());
    ASSERT_TRUE(opened) << opened.error();
    hotkeys_ = std::move(*opened);
    auto keys = platform::input::KeySynthesizer::create(xvfb_.display());
    ASSERT_TRUE(keys) << keys.error();
    keys_ = std::move(*keys);
  }
  // The modifiers go down before F8, because a grab matches the modifiers held at the moment its
  // key is pressed. A failed assertion in here leaves this helper only; the test itself goes on.
  void chord_down() {
    ASSERT_TRUE(keys_->press(control_l));
    ASSERT_TRUE(keys_->press(shift_l));
    ASSERT_TRUE(keys_->press(f8));
    ASSERT_TRUE(keys_->sync());
  }
  void chord_up() {
    ASSERT_TRUE(keys_->release(f8));
    ASSERT_TRUE(keys_->release(shift_l));
    ASSERT_TRUE(keys_->release(control_l));
    ASSERT_TRUE(keys_->sync());
  }

  voxquill_test::PrivateXvfb xvfb_;
  Seen seen_;
  std::unique_ptr<GlobalHotkeys> hotkeys_;
  std::unique_ptr<platform::input::KeySynthesizer> keys_;
};

// A held key repeats, and the repeats must not show up as further presses or releases: 1.5 seconds
// of holding still give two events.
TEST_F(GlobalHotkeysTest, AHeldShortcutGivesOnePressedAndOneReleased) {
  auto id = hotkeys_->grab(*parse_accelerator("Control+Shift+F8"));
  ASSERT_TRUE(id) << id.error();
  chord_down();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // long past the autorepeat delay
  chord_up();
  auto events = seen_.wait_for(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // anything late would show here
  // Taken again after the pause, since the first copy would not contain a third event that came
  // late.
  events = seen_.wait_for(0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], std::make_pair(*id, GlobalHotkeys::State::Pressed));
  EXPECT_EQ(events[1], std::make_pair(*id, GlobalHotkeys::State::Released));
}

// The same two events are counted through three stages, so each later stage proves itself by the
// count staying at 2.
TEST_F(GlobalHotkeysTest, FiresWithLocksOnButNotWithOtherModifiers) {
  auto id = hotkeys_->grab(*parse_accelerator("Control+Shift+F8"));
  ASSERT_TRUE(id);
  // One tap switches a lock on and leaves it on after the key is up, so the chord below arrives
  // with extra modifier bits set.
  for (auto lock : {caps_lock, num_lock}) {
    ASSERT_TRUE(keys_->tap(lock));  // on
  }
  chord_down();
  chord_up();
  ASSERT_EQ(seen_.wait_for(2).size(), 2u);
  // Without this the next steps would run with the locks still on and no longer test the modifiers
  // alone.
  for (auto lock : {caps_lock, num_lock}) ASSERT_TRUE(keys_->tap(lock));  // off again

  // F8 with Control alone is another shortcut: not ours.
  ASSERT_TRUE(keys_->press(control_l));
  ASSERT_TRUE(keys_->tap(f8));
  ASSERT_TRUE(keys_->release(control_l));
  ASSERT_TRUE(keys_->sync());
  // Asks for a third event that should not come, so on success this waits the full 300 ms.
  EXPECT_EQ(seen_.wait_for(3, std::chrono::milliseconds(300)).size(), 2u);

  // Released, the shortcut no longer fires.
  hotkeys_->ungrab(*id);
  chord_down();
  chord_up();
  EXPECT_EQ(seen_.wait_for(3, std::chrono::milliseconds(300)).size(), 2u);
}

// The second owner is a separate connection to the same server, so the conflict is the one two
// programs would have.
TEST_F(GlobalHotkeysTest, AShortcutAnotherClientHoldsIsRefused) {
  auto other = GlobalHotkeys::open([](std::uint64_t, GlobalHotkeys::State) {}, xvfb_.display());
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->grab(*parse_accelerator("Control+Shift+F8")));
  // The refusal comes back as an error from grab itself, with a text that can be shown to the
  // user.
  auto refused = hotkeys_->grab(*parse_accelerator("Control+Shift+F8"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("already taken by another application"), std::string::npos);
  // The refusal left none of its partial grabs behind: once the other lets go, it can be taken.
  other->reset();
  EXPECT_TRUE(hotkeys_->grab(*parse_accelerator("Control+Shift+F8")));
  // Twice by the same owner is refused too.
  EXPECT_FALSE(hotkeys_->grab(*parse_accelerator("Control+Shift+F8")));
}

}  // namespace
