/*
 * Runs commands through the handler that make_invoke_handler builds from a small table, and checks
 * who answers. A known name must return true and deliver one answer through the reply, whichever
 * of the Sync, Task and Blocking modes it was added with. An unknown name must return false and
 * leave the reply unanswered. The reply's callback feeds a promise, so the tests can wait for an
 * answer that comes from another thread.
 */
#include <gtest/gtest.h>

#include <future>

#include <asio/post.hpp>

#include "fake_app.h"
#include "lib/command_bridge.h"

namespace {

using platform::desktop::Json;
using platform::desktop::Reply;
using platform::desktop::ReplyValue;

struct Recorded {
  std::promise<ReplyValue> promise;
  int answers = 0;
};

// A Reply whose answers are counted and whose first answer can be awaited.
std::pair<Reply, std::shared_ptr<Recorded>> recorded_reply() {
  auto record = std::make_shared<Recorded>();
  // The callback holds its own shared pointer, so the record stays alive for as long as the reply
  // does.
  Reply reply("test", [record](ReplyValue value) {
    // A promise accepts one value and set_value throws on a second, so later answers only raise
    // the count.
    if (record->answers++ == 0) record->promise.set_value(std::move(value));
  });
  return {std::move(reply), record};
}

class CommandBridgeTest : public ::testing::Test {
 protected:
  CommandBridgeTest() {
    auto table = std::make_shared<voxquill_lib::CommandTable>();
    table->add("send_now", voxquill_lib::RunMode::Sync, [](const voxquill_lib::CommandCall&) { return Json("now"); });
    table->add("echo_window", voxquill_lib::RunMode::Task,
               [](const voxquill_lib::CommandCall& call) { return Json(call.window); });
    table->add("fails", voxquill_lib::RunMode::Blocking, [](const voxquill_lib::CommandCall&) -> voxquill_lib::CommandReply {
      return std::unexpected(Json{{"name", "AudioReadError"}, {"message", "bad"}});
    });
    handler_ = voxquill_lib::make_invoke_handler(table, app_);
  }

  ReplyValue call(const std::string& name, bool expect_handled = true) {
    auto [reply, record] = recorded_reply();
    bool handled = handler_(name, Json::object(), "overlay", reply);
    EXPECT_EQ(handled, expect_handled) << name;
    auto future = record->promise.get_future();
    // The five-second limit reports a command that has not answered by then.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << name;
    auto value = future.get();
    EXPECT_EQ(record->answers, 1) << name;
    return value;
  }

  voxquill_test::FakeApp app_;
  platform::desktop::Application::InvokeHandler handler_;
};

TEST_F(CommandBridgeTest, AnswersEachCallOnce) {
  EXPECT_EQ(call("send_now"), ReplyValue(Json("now")));
  EXPECT_EQ(call("echo_window"), ReplyValue(Json("overlay")));  // the label the call came from
  EXPECT_EQ(call("fails"), ReplyValue(std::unexpected(Json{{"name", "AudioReadError"}, {"message", "bad"}})));
}

TEST_F(CommandBridgeTest, UnknownNameLeavesTheReplyToTheFramework) {
  // Wrong case, a trailing space and an empty name must all miss, so matching is exact.
  for (auto name : {"nope", "Send_now", "send_now ", ""}) {
    auto [reply, record] = recorded_reply();
    EXPECT_FALSE(handler_(name, Json::object(), "main", reply)) << name;
    // Not answered with "ended without an answer": the caller rejects it as not found.
    EXPECT_FALSE(reply.answered()) << name;
    EXPECT_EQ(record->answers, 0) << name;
  }
}

}  // namespace
