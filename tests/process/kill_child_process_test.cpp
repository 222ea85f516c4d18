#include "process/kill_child_process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "canary.h"
#include "invoke.h"
#include "process/child_registry.h"
#include "process/send_sigint.h"
#include "process/spawn.h"

namespace {

using voxquill_lib::dispatch::CommandTable;
using voxquill_lib::dispatch::Json;
using voxquill_lib::process::ChildRegistry;
using voxquill_test::Canary;
using voxquill_test::wait_until;

class KillChildProcess : public ::testing::Test {
 protected:
  KillChildProcess() { voxquill_lib::process::register_kill_child_command(table_); }
  voxquill_lib::dispatch::CommandReply call(Json args) {
    return voxquill_test::invoke(table_, "kill_child_process", std::move(args), nullptr);
  }
  CommandTable table_;
};

// The recorder case: a child that does not stop on SIGINT is ended by the kill, and reaped.
TEST_F(KillChildProcess, EndsAChildThatIgnoresSigint) {
  // An ignored signal stays ignored across exec, so `sleep` itself ignores SIGINT.
  auto pid = voxquill_lib::process::spawn_program("sh", {"-c", "trap '' INT; exec sleep 30"});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  const auto id = static_cast<std::uint32_t>(*pid);
  // Give the shell time to set the trap before it is tested.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(voxquill_lib::process::send_sigint(id).success);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(ChildRegistry::instance().tracks(*pid)) << "the child should have survived SIGINT";

  EXPECT_EQ(call(Json{{"pid", id}}), voxquill_lib::dispatch::CommandReply(nullptr));
  EXPECT_TRUE(wait_until([&] { return !ChildRegistry::instance().tracks(*pid); }));
  EXPECT_TRUE(wait_until([&] { return ::kill(*pid, 0) != 0; })) << "zombie left behind";

  // Once gone it is refused, and nothing else is signalled under its id.
  EXPECT_EQ(call(Json{{"pid", id}}),
            std::unexpected(Json(fmt::format("Failed to send SIGKILL to process {}: ESRCH: No such process", id))));
}

TEST_F(KillChildProcess, RefusesEveryProcessItDidNotStart) {
  Canary canary;
  const auto foreign = static_cast<std::uint32_t>(canary.pid());
  struct Case {
    Json pid;
    std::string error;
  } cases[] = {
      {Json(foreign), fmt::format("Failed to send SIGKILL to process {}: EPERM: Operation not permitted (not a "
                                  "process started by this application)",
                                  foreign)},
      {Json(static_cast<std::uint32_t>(::getpid())),
       fmt::format("Failed to send SIGKILL to process {}: EPERM: Operation not permitted (not a process started by "
                   "this application)",
                   ::getpid())},
      {Json(0), "Invalid process id 0: SIGKILL not sent"},
      // -1 as a pid_t would mean every process we may signal.
      {Json(4294967295u), "Invalid process id 4294967295: SIGKILL not sent"},
      {Json(2147483647u), "Failed to send SIGKILL to process 2147483647: ESRCH: No such process"},
      {Json(-1), "invalid args `pid` for command `kill_child_process`: invalid value: integer `-1`, expected u32"},
      {Json("5"), R"(invalid args `pid` for command `kill_child_process`: invalid type: string "5", expected u32)"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(Json{{"pid", c.pid}}), std::unexpected(Json(c.error))) << c.pid.dump();
  EXPECT_TRUE(canary.alive());
}

}  // namespace
