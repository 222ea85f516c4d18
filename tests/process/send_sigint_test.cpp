/*
 * Checks that send_sigint interrupts a running child the program started and answers other ids
 * with a failure message. Tests call it directly or through the command table, which decodes the
 * pid first. A canary process that must stay alive shows that refused requests signalled nobody.
 */
#include "process/send_sigint.h"

#include <signal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "canary.h"
#include "invoke.h"
#include "process/child_registry.h"
#include "process/spawn.h"

namespace {

using voxquill_lib::dispatch::CommandTable;
using voxquill_lib::dispatch::Json;
using voxquill_lib::process::ChildRegistry;
using voxquill_lib::process::send_sigint;
using voxquill_test::Canary;
using voxquill_test::wait_until;

class SendSigint : public ::testing::Test {
 protected:
  SendSigint() { voxquill_lib::process::register_graceful_shutdown_commands(table_); }
  voxquill_lib::dispatch::CommandReply call(Json args) {
    return voxquill_test::invoke(table_, "send_sigint", std::move(args), nullptr);
  }
  CommandTable table_;
};

TEST_F(SendSigint, StopsAChildThatSpawnCommandStarted) {
  auto pid = voxquill_lib::process::spawn_program("sleep", {"30"});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  auto reply = call(Json{{"pid", *pid}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->dump(), fmt::format(R"({{"success":true,"message":"SIGINT sent to process {}"}})", *pid));

  // The child dies of the signal and is reaped without anyone waiting for it.
  EXPECT_TRUE(wait_until([&] { return !ChildRegistry::instance().tracks(*pid); }));
  // Signal 0 delivers nothing and only asks whether the id exists. A zombie still exists, so this
  // passes only after the child was reaped.
  EXPECT_TRUE(wait_until([&] { return ::kill(*pid, 0) != 0; })) << "zombie left behind";

  auto again = send_sigint(static_cast<std::uint32_t>(*pid));
  EXPECT_FALSE(again.success);
  EXPECT_NE(again.message.find("ESRCH: No such process"), std::string::npos) << again.message;
}

TEST_F(SendSigint, RefusesIdsOutsideThePidRangeWithoutSignalling) {
  Canary canary;
  // To kill(), 0 means the caller's own process group. The other two turn negative as a 32-bit
  // pid_t: 4294967295 becomes -1, which addresses every process the caller may signal.
  for (std::uint32_t pid : {0u, 2147483648u, 4294967295u}) {
    auto result = send_sigint(pid);
    EXPECT_FALSE(result.success) << pid;
    EXPECT_NE(result.message.find(std::to_string(pid)), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("Invalid process id"), std::string::npos) << result.message;
  }
  // 4294967295 is a valid u32, so decoding succeeds and the refusal arrives as an ordinary reply
  // with success false, not as a dispatcher error.
  auto reply = call(Json{{"pid", 4294967295u}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["success"], false);
  EXPECT_TRUE(canary.alive());
}

TEST_F(SendSigint, ArgumentsThatAreNotU32AreRejectedByTheDispatcher) {
  Canary canary;
  struct Case {
    Json pid;
    const char* reason;
  } cases[] = {
      {Json("5"), "invalid type: string \"5\", expected u32"},
      {Json(-1), "invalid value: integer `-1`, expected u32"},
      {Json(1.5), "invalid type: floating point `1.5`, expected u32"},
      {Json(4294967296ull), "invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& c : cases) {
    auto reply = call(Json{{"pid", c.pid}});
    // The largest u32 is 4294967295, so 4294967296 is the first integer refused for being too big.
    EXPECT_EQ(reply, std::unexpected(Json(std::string("invalid args `pid` for command `send_sigint`: ") + c.reason)))
        << c.pid.dump();
  }
  auto missing = call(Json::object());
  EXPECT_EQ(missing,
            std::unexpected(
                Json("invalid args `pid` for command `send_sigint`: command send_sigint missing required key pid")));
  EXPECT_TRUE(canary.alive());
}

TEST_F(SendSigint, OnlyOurOwnRunningChildrenCanBeSignalled) {
  Canary canary;  // a live process the command did not start
  auto result = send_sigint(static_cast<std::uint32_t>(canary.pid()));
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message.find("Failed to send SIGINT to process " + std::to_string(canary.pid()) + ": EPERM"), 0u)
      << result.message;
  EXPECT_TRUE(canary.alive());

  // This is the largest value a 32-bit pid_t holds. It passes the range check, yet lies above the
  // ids the system hands out, so the answer is ESRCH.
  auto nobody = send_sigint(2147483647u);
  EXPECT_FALSE(nobody.success);
  EXPECT_EQ(nobody.message, "Failed to send SIGINT to process 2147483647: ESRCH: No such process");
}

}  // namespace
