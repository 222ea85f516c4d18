/*
 * Checks the bridge object's contract with its caller: invoke returns true and the reply gets one
 * answer for a name in the table, or returns false and leaves the reply alone. The fixture hands a
 * table of three commands to the bridge, and call() waits on a promise that the reply's callback
 * fulfils. The counter beside the promise shows whether a second answer came.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <asio/post.hpp>

#include "dispatch/command_bridge.h"
#include "fake_app.h"

namespace {

using platform::desktop::Json;
using platform::desktop::PageCall;
using platform::desktop::Reply;
using platform::desktop::ReplyValue;

struct Recorded {
  std::promise<ReplyValue> promise;
  // Atomic because a command may answer from another thread while the test reads the count.
  std::atomic<int> answers = 0;
};

// A Reply whose answers are counted and whose first answer can be awaited.
std::pair<Reply, std::shared_ptr<Recorded>> recorded_reply() {
  auto record = std::make_shared<Recorded>();
  Reply reply("test", [record](ReplyValue value) {
    // Only the first answer may reach the promise, since a second set_value would throw inside the
    // callback.
    if (record->answers++ == 0) record->promise.set_value(std::move(value));
  });
  return {std::move(reply), record};
}

voxquill_lib::dispatch::CommandTable test_table() {
  voxquill_lib::dispatch::CommandTable table;
  table.add("send_now", voxquill_lib::dispatch::RunMode::Sync,
            [](const voxquill_lib::dispatch::CommandCall&) { return Json("now"); });
  table.add("echo_window", voxquill_lib::dispatch::RunMode::Task,
            [](const voxquill_lib::dispatch::CommandCall& call) { return Json(call.window); });
  // The explicit return type is needed because the body returns only std::unexpected, which does
  // not name the success type.
  table.add("fails", voxquill_lib::dispatch::RunMode::Blocking,
            [](const voxquill_lib::dispatch::CommandCall&) -> voxquill_lib::dispatch::CommandReply {
              return std::unexpected(Json{{"name", "AudioReadError"}, {"message", "bad"}});
            });
  return table;
}

class CommandBridgeTest : public ::testing::Test {
 protected:
  ReplyValue call(const std::string& name) {
    auto [reply, record] = recorded_reply();
    EXPECT_TRUE(bridge_.invoke(PageCall{name, Json::object(), "overlay"}, reply)) << name;
    auto future = record->promise.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << name;
    auto value = future.get();
    EXPECT_EQ(record->answers, 1) << name;
    return value;
  }

  voxquill_test::FakeApp app_;
  // Members are constructed in declaration order, so app_ has to stay above the bridge that
  // receives it.
  voxquill_lib::dispatch::CommandBridge bridge_{test_table(), app_};
};

TEST_F(CommandBridgeTest, AnswersEachCallOnce) {
  EXPECT_EQ(call("send_now"), ReplyValue(Json("now")));
  EXPECT_EQ(call("echo_window"), ReplyValue(Json("overlay")));  // the label the call came from
  EXPECT_EQ(call("fails"), ReplyValue(std::unexpected(Json{{"name", "AudioReadError"}, {"message", "bad"}})));
}

TEST_F(CommandBridgeTest, UnknownNameLeavesTheReplyToTheRouter) {
  for (auto name : {"nope", "Send_now", "send_now ", ""}) {
    auto [reply, record] = recorded_reply();
    EXPECT_FALSE(bridge_.invoke(PageCall{name, Json::object(), "main"}, reply)) << name;
    // Not answered with "ended without an answer": the router rejects it as not found.
    EXPECT_FALSE(reply.answered()) << name;
    EXPECT_EQ(record->answers, 0) << name;
  }
}

}  // namespace
