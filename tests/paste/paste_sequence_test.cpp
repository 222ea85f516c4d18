// The clipboard sandwich step by step, against a scripted clipboard and keyboard.
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <asio/thread_pool.hpp>

#include "paste/enter_keystroke.h"
#include "paste/paste.h"

namespace {

using platform::input::Clipboard;
using platform::input::Keyboard;
using voxquill_lib::dispatch::CommandReply;
using voxquill_lib::dispatch::Json;

// Answers from another thread, as the main loop does.
class ScriptedClipboard : public Clipboard {
 public:
  // What the clipboard holds now; nullopt makes every read fail with "no text".
  std::optional<std::string> content;
  std::vector<bool> reads_fail;           // per read, in order (missing entries: succeed)
  std::vector<std::string> write_errors;  // per write, in order (empty: succeed)
  // Runs inside write_text with mutex_ held, so it may touch content directly but must not call
  // write_count() or holding(), which would lock again.
  std::function<void()> after_first_write;
  std::vector<std::string> writes;

  void read_text(std::move_only_function<void(ReadResult)> done) override {
    std::lock_guard lock(mutex_);
    // reads_ is never reset, so reads_fail is indexed over all reads of a test, not per paste.
    std::size_t n = reads_++;
    ReadResult result = (n < reads_fail.size() && reads_fail[n]) || !content
                            ? ReadResult(std::unexpected(std::string("no text")))
                            : ReadResult(*content);
    std::thread([done = std::move(done), result]() mutable { done(result); }).detach();
  }
  void write_text(std::string text, std::move_only_function<void(WriteResult)> done) override {
    std::lock_guard lock(mutex_);
    // The index comes from writes itself: a test that clears writes starts write_errors again at
    // entry 0 and makes after_first_write fire again.
    std::size_t n = writes.size();
    // A refused write is recorded too, although it leaves content as it was.
    writes.push_back(text);
    WriteResult result;
    if (n < write_errors.size() && !write_errors[n].empty())
      result = std::unexpected(write_errors[n]);
    else
      content = text;
    // Called after content is set and before the writer is answered, so the hook can replace the
    // text as another client would in between.
    if (n == 0 && after_first_write) after_first_write();
    std::thread([done = std::move(done), result]() mutable { done(result); }).detach();
  }
  // A fixed count that a test can recognise when it comes back as the `after` argument of
  // await_fetch.
  std::uint64_t fetch_count() const override { return 7; }
  // Answers at once that the target fetched, unless a test holds the answer back.
  void await_fetch(std::uint64_t after, std::chrono::milliseconds bound,
                   std::move_only_function<void(bool)> done) override {
    std::lock_guard lock(mutex_);
    awaited.emplace_back(after, bound);
    if (hold_fetch) {
      held = std::move(done);
      return;
    }
    std::thread([done = std::move(done)]() mutable { done(true); }).detach();
  }
  // The arguments of each await_fetch call, in order.
  std::vector<std::pair<std::uint64_t, std::chrono::milliseconds>> awaited;
  bool hold_fetch = false;
  // The callback kept back while hold_fetch is set; the test calls it to let the paste go on.
  std::move_only_function<void(bool)> held;
  std::size_t write_count() {
    std::lock_guard lock(mutex_);
    return writes.size();
  }
  bool holding() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(held);
  }

 private:
  std::mutex mutex_;
  std::size_t reads_ = 0;
};

// Kept apart from the keyboard because the factory makes a new keyboard on each call, while the
// test needs one record that outlives them.
struct KeyLog {
  std::mutex mutex;
  std::vector<std::string> events;
  std::string fail_on;  // "press:118" etc.
};

class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(std::shared_ptr<KeyLog> log) : log_(std::move(log)) {}
  std::expected<void, std::string> press(std::uint32_t k) override { return record("press:" + std::to_string(k)); }
  std::expected<void, std::string> release(std::uint32_t k) override { return record("release:" + std::to_string(k)); }
  std::expected<void, std::string> tap(std::uint32_t k) override { return record("tap:" + std::to_string(k)); }
  std::expected<void, std::string> sync() override { return record("sync"); }

 private:
  // Logs the event before deciding whether to refuse it, so a failing key still shows in the log.
  // With fail_on "press:118" the log gains that entry and the caller gets "refused press:118".
  std::expected<void, std::string> record(std::string event) {
    std::lock_guard lock(log_->mutex);
    log_->events.push_back(event);
    if (event == log_->fail_on) return std::unexpected("refused " + event);
    return {};
  }
  std::shared_ptr<KeyLog> log_;
};

// GoogleTest builds a new fixture for each test, so the read counter, the scripts and the key log
// start out empty.
class PasteSequence : public ::testing::Test {
 protected:
  voxquill_lib::paste::KeyboardFactory keyboard() {
    return [log = log_]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
      return std::make_unique<ScriptedKeyboard>(log);
    };
  }
  // Runs one paste to its end and returns the reply. The callback refers to the local promise,
  // which stays alive because get() blocks until the reply is set.
  CommandReply write(const std::string& text, voxquill_lib::paste::KeyboardFactory factory = nullptr) {
    std::promise<CommandReply> answer;
    auto future = answer.get_future();
    voxquill_lib::paste::write_text(pool_.get_executor(), clipboard_, factory ? factory : keyboard(), text,
                                    [&answer](CommandReply reply) { answer.set_value(std::move(reply)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }
  asio::thread_pool pool_{2};
  std::shared_ptr<ScriptedClipboard> clipboard_ = std::make_shared<ScriptedClipboard>();
  std::shared_ptr<KeyLog> log_ = std::make_shared<KeyLog>();
};

// Control goes down before V and comes up after it, then one sync ends the sequence.
const std::vector<std::string> kPasteKeys = {"press:65507", "press:118", "release:118", "release:65507", "sync"};

TEST_F(PasteSequence, RestoresTheOriginalAfterControlV) {
  clipboard_->content = "original";
  EXPECT_EQ(write("h\u00E9llo"), Json("pasted_and_restored"));
  EXPECT_EQ(log_->events, kPasteKeys);
  EXPECT_EQ(clipboard_->writes, (std::vector<std::string>{"h\u00E9llo", "original"}));
}

// A target may read the clipboard long after the keystroke; until it has, the transcript stays.
TEST_F(PasteSequence, TheOriginalGoesBackOnlyOnceTheTargetHasFetchedTheTranscript) {
  clipboard_->content = "original";
  clipboard_->hold_fetch = true;
  std::promise<CommandReply> answer;
  auto reply = answer.get_future();
  voxquill_lib::paste::write_text(pool_.get_executor(), clipboard_, keyboard(), "t",
                                  [&answer](CommandReply r) { answer.set_value(std::move(r)); });
  // Polls for at most 500 times 10 ms, about 5 seconds, until the paste has reached await_fetch.
  for (int i = 0; i < 500 && !clipboard_->holding(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(clipboard_->holding());
  // Well past the old fixed 150 ms: still the transcript, and no answer yet.
  EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
  EXPECT_EQ(clipboard_->write_count(), 1u);
  EXPECT_EQ(log_->events, kPasteKeys);
  // Fetches counted before the keystroke are not the target's.
  ASSERT_EQ(clipboard_->awaited.size(), 1u);
  // The 7 is what fetch_count() returned, which shows that the count was handed on unchanged.
  EXPECT_EQ(clipboard_->awaited[0].first, 7u);
  EXPECT_EQ(clipboard_->awaited[0].second, std::chrono::milliseconds(1500));

  // Answers that the target has fetched, which lets the restoring write and the reply follow.
  std::move(clipboard_->held)(true);
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reply.get(), Json("pasted_and_restored"));
  EXPECT_EQ(clipboard_->writes, (std::vector<std::string>{"t", "original"}));
}

// With no content the first read fails, so there is nothing to put back and the transcript stays.
TEST_F(PasteSequence, StatusesForEmptyAndChangedClipboards) {
  EXPECT_EQ(write("t"), Json("pasted_no_original"));
  EXPECT_EQ(clipboard_->content, "t");

  clipboard_->content = "original";
  clipboard_->writes.clear();
  // The hook swaps the text right after the transcript is written. The paste must then leave the
  // newer text alone, hence a single write and no restore.
  clipboard_->after_first_write = [this] { clipboard_->content = "someone else's"; };
  EXPECT_EQ(write("t"), Json("pasted_clipboard_changed"));
  EXPECT_EQ(clipboard_->content, "someone else's");
  EXPECT_EQ(clipboard_->writes.size(), 1u);
}

TEST_F(PasteSequence, EmptyTextWithAFailingSecondReadIsRestored) {
  clipboard_->content = "original";
  // Read 0 delivers "original" and read 1 fails with "no text"; the restore must happen all the
  // same.
  clipboard_->reads_fail = {false, true};
  EXPECT_EQ(write(""), Json("pasted_and_restored"));
  EXPECT_EQ(clipboard_->content, "original");
}

TEST_F(PasteSequence, FailuresOfEachStep) {
  clipboard_->content = "original";
  // Entry 0 refuses the transcript itself, so the paste stops before any key is sent.
  clipboard_->write_errors = {"selection refused"};
  EXPECT_EQ(write("t"), std::unexpected(Json("Failed to write to clipboard: selection refused")));
  EXPECT_TRUE(log_->events.empty());
  EXPECT_EQ(clipboard_->content, "original");

  // Entry 0 lets the transcript through and entry 1 refuses the restore. Clearing writes matters:
  // the refused attempt above is still recorded, and without the clear the transcript would be
  // write 1 and fail instead.
  clipboard_->write_errors = {"", "selection refused"};
  clipboard_->writes.clear();
  EXPECT_EQ(write("t"), std::unexpected(Json("Failed to restore clipboard: selection refused")));
  EXPECT_EQ(clipboard_->content, "t");

  clipboard_->write_errors.clear();
  clipboard_->content = "original";
  // The factory's own error becomes the reply without a prefix. The transcript was written before
  // the keyboard was asked for, so it remains on the clipboard.
  auto no_keyboard = []() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
    return std::unexpected(std::string("no synthesiser"));
  };
  EXPECT_EQ(write("t", no_keyboard), std::unexpected(Json("no synthesiser")));
  EXPECT_EQ(clipboard_->content, "t");
}

TEST_F(PasteSequence, AFailedKeyStillSendsEveryKeyAndLeavesTheTranscript) {
  clipboard_->content = "original";
  log_->fail_on = "press:118";
  clipboard_->writes.clear();
  // A refused key is reported as a status in a successful reply, unlike the clipboard failures,
  // which are errors.
  EXPECT_EQ(write("t"), Json("paste_failed"));
  EXPECT_EQ(log_->events, kPasteKeys);  // Control is released even though V failed
  EXPECT_EQ(clipboard_->writes, std::vector<std::string>{"t"});
}

// A refused tap gets a prefix in the error, while a factory error is passed on as it is. The log
// is compared only after the first call, since later events are appended to it.
TEST_F(PasteSequence, EnterTapsReturnOrReportsTheFailure) {
  auto enter = [this](voxquill_lib::paste::KeyboardFactory factory) {
    std::promise<CommandReply> answer;
    auto future = answer.get_future();
    voxquill_lib::paste::simulate_enter_keystroke(
        pool_.get_executor(), std::move(factory),
        [&answer](CommandReply reply) { answer.set_value(std::move(reply)); });
    return future.get();
  };
  EXPECT_EQ(enter(keyboard()), Json(nullptr));
  EXPECT_EQ(log_->events, (std::vector<std::string>{"tap:65293", "sync"}));
  log_->fail_on = "tap:65293";
  EXPECT_EQ(enter(keyboard()), std::unexpected(Json("Failed to simulate Enter key: refused tap:65293")));
  EXPECT_EQ(enter([]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
              return std::unexpected(std::string("no display"));
            }),
            std::unexpected(Json("no display")));
}

TEST_F(PasteSequence, ConcurrentCallsDoNotInterleave) {
  clipboard_->content = "original";
  std::vector<std::future<CommandReply>> answers;
  // Sized up front so that no promise moves while a callback may be using it; the loop over the
  // answers keeps the vector alive until each has been set.
  std::vector<std::promise<CommandReply>> promises(5);
  for (int i = 0; i < 5; ++i) {
    answers.push_back(promises[i].get_future());
    voxquill_lib::paste::write_text(pool_.get_executor(), clipboard_, keyboard(), "t" + std::to_string(i),
                                    [&promises, i](CommandReply reply) { promises[i].set_value(std::move(reply)); });
  }
  for (auto& a : answers) EXPECT_EQ(a.get(), Json("pasted_and_restored"));
  EXPECT_EQ(clipboard_->content, "original");
  // Each call wrote its transcript and then the original back before the next one began.
  ASSERT_EQ(clipboard_->writes.size(), 10u);
  // Five calls make ten writes: even entries are transcripts, in whatever order the calls ran, and
  // odd ones are restores. Had two calls overlapped, one could have saved the other's transcript
  // as its original and put back "t0", say.
  for (std::size_t i = 0; i < 10; i += 2) EXPECT_EQ(clipboard_->writes[i + 1], "original");
}

}  // namespace
