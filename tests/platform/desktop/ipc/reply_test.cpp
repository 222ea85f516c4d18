// One answer per page call, whatever the handler does with its Reply.
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop/ipc/reply.h"

namespace {

using namespace std::chrono_literals;
using platform::desktop::call_guarded;
using platform::desktop::Json;
using platform::desktop::Reply;
using platform::desktop::ReplyValue;

// Every answer a call received, in order.
class Answers {
 public:
  // The Reply's callback keeps a pointer to this object, so an Answers has to outlive the replies
  // it hands out, including one that only answers when it is destroyed.
  Reply reply(const std::string& command) {
    return Reply(command, [this](ReplyValue value) {
      std::lock_guard lock(mutex_);
      values_.push_back(std::move(value));
    });
  }
  // Returns a copy taken under the lock, so a test can compare it while another thread may still
  // add an answer.
  std::vector<ReplyValue> values() {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::vector<ReplyValue> values_;
};

TEST(Reply, AnswersOnceAndADroppedReplyRejects) {
  Answers twice;
  {
    // The inner scope destroys the Reply before the answers are read, which shows that its
    // destructor adds nothing after the first answer.
    Reply reply = twice.reply("answers_twice");
    reply.resolve(1);
    reply.reject("late");
    EXPECT_TRUE(reply.answered());
  }
  EXPECT_EQ(twice.values(), std::vector<ReplyValue>{Json(1)});

  Answers dropped;
  {
    Reply reply = dropped.reply("drops");
    // The duty to answer moves along: only `moved` rejects when the scope ends, giving one answer
    // instead of two.
    Reply moved = std::move(reply);
    EXPECT_TRUE(reply.answered());  // NOLINT: a moved-from Reply has nothing left to answer
    EXPECT_FALSE(moved.answered());
  }
  EXPECT_EQ(dropped.values(),
            std::vector<ReplyValue>{std::unexpected(Json("command `drops` ended without an answer"))});

  // Assigning over a live Reply gives up the call it held.
  Answers replaced, kept;
  // `target` still holds the unanswered call "second" when the test ends. Being declared after
  // `kept`, it is destroyed first, so its rejection is written to an object that still exists.
  Reply target = replaced.reply("first");
  target = kept.reply("second");
  EXPECT_EQ(replaced.values(),
            std::vector<ReplyValue>{std::unexpected(Json("command `first` ended without an answer"))});
  EXPECT_TRUE(kept.values().empty());
}

TEST(Reply, GuardedBodiesAnswerWithTheReasonTheyThrew) {
  struct Case {
    const char* name;
    std::function<void(Reply)> body;
    ReplyValue expected;
  };
  const Case cases[] = {
      {"throws", [](Reply) { throw std::runtime_error("disk on fire"); }, std::unexpected(Json("disk on fire"))},
      {"throws_int", [](Reply) { throw 7; }, std::unexpected(Json("command failed with an unknown error"))},
      {"throws_after_taking",
       [](Reply reply) {
         // `mine` is destroyed while the exception unwinds, before the guard can catch it. The
         // expected answer is still the thrown text, not the "ended without an answer" message of
         // a dropped Reply.
         Reply mine = std::move(reply);
         throw std::runtime_error("lost it");
       },
       std::unexpected(Json("lost it"))},
      {"answers_then_throws",
       [](Reply reply) {
         reply.resolve("done");
         throw std::runtime_error("too late");
       },
       Json("done")},
      {"drops", [](Reply) {}, std::unexpected(Json("command `drops` ended without an answer"))},
      {"answers", [](Reply reply) { reply.resolve(true); }, Json(true)},
  };
  for (const auto& c : cases) {
    Answers answers;
    call_guarded(answers.reply(c.name), c.body);
    EXPECT_EQ(answers.values(), std::vector<ReplyValue>{c.expected}) << c.name;
  }
}

TEST(Reply, AReplyHandedToAnotherThreadIsAnsweredThereNotByTheGuard) {
  Answers answers;
  std::promise<void> released;
  std::thread worker;
  call_guarded(answers.reply("answers_later"), [&](Reply reply) {
    // The worker waits on the future, so the check after call_guarded can't race with its answer.
    // The reply is moved into the thread's lambda, which leaves nothing for the guard's side to
    // reject.
    worker = std::thread([reply = std::move(reply), gate = released.get_future()]() mutable {
      gate.wait();
      reply.resolve("late");
    });
  });
  EXPECT_TRUE(answers.values().empty());  // the guard returned without answering
  released.set_value();
  // Joining before the final read ensures the late answer has been recorded.
  worker.join();
  EXPECT_EQ(answers.values(), std::vector<ReplyValue>{Json("late")});
}

}  // namespace
