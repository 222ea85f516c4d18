// Children started while start-up is still asking the login shell for PATH wait for its answer;
// the thread asking is never held.
#include "process/path_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "process/child_runner.h"

namespace {

using namespace std::chrono_literals;
using voxquill_lib::process::PathGate;
using voxquill_lib::process::run_process;

TEST(PathGate, ChildrenStartedBeforeTheLoginPathIsKnownSeeIt) {
  const std::string before = std::getenv("PATH");
  const std::string fixed = before + ":/login-shell-only";
  auto& gate = PathGate::instance();
  gate.close();

  std::atomic<bool> finished = false;
  std::string seen;
  std::thread caller([&] {
    auto run = run_process("sh", {"-c", "printf %s \"$PATH\""});
    if (run) seen = run->stdout_bytes;
    finished = true;
  });
  std::thread login([&] {
    gate.let_this_thread_pass();
    // The login shell itself is started while the gate is closed.
    auto shell = run_process("sh", {"-c", "exit 0"});
    EXPECT_TRUE(shell.has_value());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(finished) << "a child started before the new PATH was set";
    ::setenv("PATH", fixed.c_str(), 1);
    gate.open();
  });
  login.join();
  caller.join();
  ::setenv("PATH", before.c_str(), 1);
  EXPECT_EQ(seen, fixed);
}

}  // namespace
