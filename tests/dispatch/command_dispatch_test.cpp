/*
 * Exercises invoke_handler with a command table and checks four promises: names match exactly,
 * Sync bodies answer before the dispatch returns, Task and Blocking bodies run on other threads at
 * the same time, and a dispatched call gets one answer whatever its body does. Answers supplies
 * replies whose callback stores results under a mutex, and the tests read them back either at once
 * or after a wait. Commands are added to the table before the calls that use them.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <asio/post.hpp>  // fake_app.h uses asio::post

#include "dispatch/invoke_handler.h"
#include "fake_app.h"

namespace {

using namespace std::chrono_literals;
using voxquill_lib::dispatch::CommandArgs;
using voxquill_lib::dispatch::CommandCall;
using voxquill_lib::dispatch::CommandReply;
using voxquill_lib::dispatch::CommandTable;
using voxquill_lib::dispatch::invoke_handler;
using voxquill_lib::dispatch::Json;
using voxquill_lib::dispatch::Reply;
using voxquill_lib::dispatch::RunMode;

// Collects the answers of calls; a call must be answered exactly once.
class Answers {
 public:
  Reply reply(const std::string& command) {
    // The callback captures this, so the Answers object has to outlive the replies it hands out.
    return Reply(command, [this](CommandReply value) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(value));
      cv_.notify_all();
    });
  }
  std::vector<CommandReply> wait(std::size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    // On timeout this falls through and returns whatever has arrived, so callers must check the
    // size before indexing.
    cv_.wait_for(lock, timeout, [&] { return replies_.size() >= n; });
    return replies_;
  }
  // Does not wait, which lets a test prove that an answer was already there, or that none came.
  std::vector<CommandReply> now() {
    std::lock_guard lock(mutex_);
    return replies_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<CommandReply> replies_;
};

struct Dispatch : ::testing::Test {
  bool call(const std::string& name, Json args = Json::object()) {
    Reply reply = answers.reply(name);
    return invoke_handler(table, CommandCall{name, std::move(args), "main", &app}, reply);
  }
  voxquill_test::FakeApp app;
  CommandTable table;
  Answers answers;
  std::atomic<int> ran{0};
};

TEST_F(Dispatch, NamesMatchExactlyAndUnknownNamesAreLeftUnanswered) {
  table.add("write_text", RunMode::Task, [&](const CommandCall&) -> CommandReply {
    ++ran;
    return Json("pasted_and_restored");
  });
  // The name with a NUL is given its length, 10 letters plus the NUL plus x making 12, because a
  // plain literal would be cut at the NUL and become the valid name. It catches a lookup that
  // compares C strings.
  const std::string unknown[] = {"Write_text",
                                 "WRITE_TEXT",
                                 "write_text ",
                                 " write_text",
                                 "write_tex",
                                 "write_textx",
                                 "",
                                 std::string("write_text\0x", 12),
                                 "write-text"};
  for (const auto& name : unknown) {
    Answers own;
    Reply reply = own.reply(name);
    EXPECT_FALSE(invoke_handler(table, CommandCall{name, Json::object(), "main", &app}, reply));
    // Still the caller's to answer (the router rejects it as not found).
    EXPECT_FALSE(reply.answered()) << name;
    EXPECT_TRUE(own.now().empty()) << name;
  }
  EXPECT_TRUE(call("write_text"));
  auto replies = answers.wait(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], Json("pasted_and_restored"));
  // A count of one shows that none of the near-miss names ran the body.
  EXPECT_EQ(ran.load(), 1);
}

TEST_F(Dispatch, SyncCommandAnswersInsideTheDispatchOnTheCallingThread) {
  std::thread::id ran_on;
  table.add("send_sigint", RunMode::Sync, [&](const CommandCall& c) -> CommandReply {
    // u32 does not convert the string "5" and refuses -1, and its error becomes the answer.
    // Returning before the counter is raised means only the call with 77 counts, hence ran is 1.
    auto pid = CommandArgs(c.command, c.args).u32("pid");
    if (!pid) return std::unexpected(pid.error());
    ran_on = std::this_thread::get_id();
    ++ran;
    return Json{{"success", true}, {"pid", *pid}};
  });
  EXPECT_TRUE(call("send_sigint", {{"pid", "5"}}));
  EXPECT_TRUE(call("send_sigint", {{"pid", -1}}));
  EXPECT_TRUE(call("send_sigint", {{"pid", 77}}));
  auto replies = answers.now();  // no waiting: all three were answered before the dispatch returned
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].error(),
            Json(R"(invalid args `pid` for command `send_sigint`: invalid type: string "5", expected u32)"));
  EXPECT_EQ(replies[1].error(),
            Json("invalid args `pid` for command `send_sigint`: invalid value: integer `-1`, expected u32"));
  EXPECT_EQ(replies[2], (Json{{"success", true}, {"pid", 77}}));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(Dispatch, TasksRunOffTheDispatchAndConcurrently) {
  // Both bodies must be inside at once: the dispatcher neither waits for a task nor orders them.
  std::latch both_inside(2);
  // Turns false if a body gives up waiting for the other one.
  std::atomic<bool> met{true};
  std::thread::id caller = std::this_thread::get_id();
  for (auto [name, mode] : {std::pair{"write_text", RunMode::Task}, std::pair{"stop_recording", RunMode::Blocking}}) {
    table.add(name, mode, [&, caller](const CommandCall& c) -> CommandReply {
      EXPECT_NE(std::this_thread::get_id(), caller);
      both_inside.count_down();
      auto deadline = std::chrono::steady_clock::now() + 5s;
      // Polls with a deadline because latch::wait has no timeout: if the bodies were run one after
      // the other, the first would block forever instead of failing the test.
      while (!both_inside.try_wait())
        if (std::chrono::steady_clock::now() > deadline) {
          met = false;
          break;
        }
      return Json(c.command);
    });
  }
  EXPECT_TRUE(call("write_text"));
  EXPECT_TRUE(call("stop_recording"));
  auto replies = answers.wait(2);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(met.load());
}

TEST_F(Dispatch, EveryCallIsAnsweredExactlyOnceWhateverTheBodyDoes) {
  table.add("throws", RunMode::Task,
            [](const CommandCall&) -> CommandReply { throw std::runtime_error("disk on fire"); });
  // An int carries no what() text, so the expected answer is a generic message.
  table.add("throws_int", RunMode::Task, [](const CommandCall&) -> CommandReply { throw 7; });
  table.add("fails", RunMode::Task, [](const CommandCall&) -> CommandReply {
    return std::unexpected(Json{{"name", "AudioReadError"}, {"message", "bad header"}});
  });
  // The reply is destroyed unanswered when the body returns, and the caller must still get an
  // error naming the command.
  table.add_async("drops", [](CommandCall, Reply) {});
  table.add_async("answers_twice", [](CommandCall, Reply r) {
    r.answer(Json(1));
    // The second answer has to be ignored, so the expected result is 1.
    r.answer(Json(2));
  });
  table.add_async("answers_later", [](CommandCall, Reply r) {
    // Moving the reply into the thread keeps it alive after the body has returned, so the return
    // must not count as a dropped reply.
    std::thread([r = std::move(r)]() mutable {
      std::this_thread::sleep_for(50ms);
      r.answer(Json("late"));
    }).detach();
  });
  table.add_async("throws_after_taking", [](CommandCall, Reply r) {
    // The local reply is destroyed while the exception unwinds, yet the expected answer is the
    // exception's text and not the one for a dropped reply.
    Reply mine = std::move(r);
    throw std::runtime_error("lost it");
  });
  const std::pair<const char*, CommandReply> expected[] = {
      {"throws", std::unexpected(Json("disk on fire"))},
      {"throws_int", std::unexpected(Json("command failed with an unknown error"))},
      {"fails", std::unexpected(Json{{"name", "AudioReadError"}, {"message", "bad header"}})},
      {"drops", std::unexpected(Json("command `drops` ended without an answer"))},
      {"answers_twice", Json(1)},
      {"answers_later", Json("late")},
      {"throws_after_taking", std::unexpected(Json("lost it"))},
  };
  for (const auto& [name, answer] : expected) {
    // A fresh collector per case keeps a late answer from being counted against the next case.
    Answers own;
    Reply reply = own.reply(name);
    ASSERT_TRUE(invoke_handler(table, CommandCall{name, Json::object(), "overlay", &app}, reply));
    auto replies = own.wait(1);
    std::this_thread::sleep_for(100ms);  // room for a wrong second answer to arrive
    replies = own.now();
    ASSERT_EQ(replies.size(), 1u) << name;
    EXPECT_EQ(replies[0], answer) << name;
  }
}

}  // namespace
