/*
 * Runs real shell commands through run_process and checks what it reports about their output, exit
 * and time limit. A program that could not be started is an error result; one that started gives a
 * run, even if it was killed. Within a run, exit_code stays empty when a signal or the time limit
 * ended the child.
 */
#include "process/child_runner.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using voxquill_lib::process::run_process;
using voxquill_lib::process::RunOptions;

TEST(ChildRunner, OutputPastACapIsDroppedWithoutStallingTheChild) {
  RunOptions options;
  // Of a million bytes the first five are kept, and a cap of 0 keeps none.
  options.stdout_cap = 5;
  options.stderr_cap = 0;
  // Both streams far past a pipe's buffer: the child only ends if both keep being drained.
  auto run =
      run_process("sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' a; head -c 1000000 /dev/zero >&2"}, options);
  ASSERT_TRUE(run.has_value()) << run.error().text;
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->stdout_bytes, "aaaaa");
  EXPECT_EQ(run->stderr_bytes, "");
}

TEST(ChildRunner, StderrCanGoToNullAndTheEnvironmentAndFolderAreTheGivenOnes) {
  RunOptions options;
  options.capture_stderr = false;
  // Replaces the inherited environment instead of adding to it, which is why HOME prints as unset.
  // The shell is given by its full path, so finding it does not depend on PATH.
  options.environment = std::vector<std::string>{"ONLY=this"};
  options.working_directory = "/tmp";
  auto run = run_process("/bin/sh", {"-c", "echo lost >&2; echo \"$ONLY ${HOME-unset} $(pwd)\""}, options);
  ASSERT_TRUE(run.has_value()) << run.error().text;
  EXPECT_EQ(run->stdout_bytes, "this unset /tmp\n");
  EXPECT_EQ(run->stderr_bytes, "");
}

TEST(ChildRunner, AChildPastItsLimitIsKilledAndReported) {
  struct Case {
    bool new_session;
  };
  for (Case c : {Case{false}, Case{true}}) {
    RunOptions options;
    options.time_limit = 200ms;
    options.new_session = c.new_session;
    // exec turns the shell into sleep, so the kill hits the sleeping process itself and no
    // grandchild is left holding the pipe. Output written before the kill is still returned.
    auto run = run_process("sh", {"-c", "echo started; exec sleep 30"}, options);
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_TRUE(run->timed_out) << c.new_session;
    EXPECT_FALSE(run->exit_code.has_value());
    EXPECT_EQ(run->stdout_bytes, "started\n");
  }
}

// A grandchild that keeps the output open: the child itself ended well within the limit.
TEST(ChildRunner, AChildThatEndedIsNotReportedTimedOutWhateverHoldsItsOutput) {
  for (bool stop_at_exit : {false, true}) {
    RunOptions options;
    options.time_limit = 300ms;
    options.stop_reading_at_exit = stop_at_exit;
    // The background sleep inherits stdout and holds it for 2 s, well past the 300 ms limit, while
    // sh ends right after echo.
    auto run = run_process("sh", {"-c", "sleep 2 & echo done"}, options);
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_FALSE(run->timed_out) << stop_at_exit;
    EXPECT_EQ(run->exit_code, 0) << stop_at_exit;
    EXPECT_EQ(run->stdout_bytes, "done\n") << stop_at_exit;
  }
}

TEST(ChildRunner, ASignalEndingTheChildIsReportedAndAMissingProgramFailsWithItsErrno) {
  // $$ is the shell's own id, so it ends by the signal and has no exit code.
  auto killed = run_process("sh", {"-c", "kill -TERM $$"});
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->signal, SIGTERM);
  EXPECT_FALSE(killed->exit_code.has_value());

  auto missing = run_process("voxquill-no-such-program", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().os_error, ENOENT);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

}  // namespace
