// Restarting: the new program starts only once the watched process has ended.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "../plugin_call.h"
#include "platform/plugins/process/process_plugin.h"
#include "platform/system/relaunch.h"
#include "temp_dir.h"

// Checks that a relaunch waits for a watched process to end, that the program's own command line
// starts with its real binary, and that unusable exit codes are refused. The relaunched program is
// a shell that writes a marker file, and appears() polls for that file before and after the
// watched process is killed. The exit operation is called only with codes it must reject.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using voxquill_test::TempDir;

bool appears(const fs::path& file, std::chrono::milliseconds within) {
  auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look catches a file created during the final sleep.
  return fs::exists(file);
}

TEST(RunAfterExit, StartsTheProgramOnlyAfterTheWatchedProcessEnded) {
  TempDir dir{"voxquill-relaunch"};
  pid_t watched = 0;
  const char* sleeper[] = {"/bin/sleep", "30", nullptr};
  ASSERT_EQ(::posix_spawn(&watched, sleeper[0], nullptr, nullptr, const_cast<char* const*>(sleeper), environ), 0);
  fs::path marker = dir / "started";
  // With `sh -c`, the first argument after the script becomes $0, so the marker should hold
  // "again".
  ASSERT_TRUE(
      platform::system::run_after_exit(watched, {"/bin/sh", "-c", "echo \"$0\" > '" + marker.string() + "'", "again"}));
  EXPECT_FALSE(appears(marker, std::chrono::milliseconds(500))) << "started while the watched process still ran";
  ::kill(watched, SIGTERM);
  ::waitpid(watched, nullptr, 0);
  ASSERT_TRUE(appears(marker, std::chrono::seconds(5)));
  // The shell creates the marker before echo writes to it, so the file can exist while still
  // empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(voxquill_test::read_file(marker), "again\n") << "the arguments arrive unchanged";
}

TEST(RunAfterExit, RefusesAProcessThatIsGone) {
  // Linux process numbers stay below 4194304, so this one cannot exist.
  EXPECT_FALSE(platform::system::run_after_exit(999999999, {"/bin/true"}));
}

TEST(OwnCommandLine, IsTheResolvedProgramAndItsArguments) {
  auto argv = platform::system::own_command_line();
  ASSERT_TRUE(argv);
  ASSERT_FALSE(argv->empty());
  EXPECT_EQ(fs::path((*argv)[0]), fs::read_symlink("/proc/self/exe"));
}

TEST(ProcessPlugin, RejectsAnExitCodeThatIsNoInteger) {
  auto plugin = platform::plugins::make_process_plugin();
  EXPECT_EQ(voxquill_test::error_text(voxquill_test::call_plugin(*plugin, "exit", {{"code", "0"}})),
            R"(invalid args `code` for command `exit`: invalid type: string "0", expected i64)");
  // 2 to the power of 40 fits an i64 but not an i32, so the range is refused here, not the type.
  EXPECT_EQ(voxquill_test::error_text(voxquill_test::call_plugin(*plugin, "exit", {{"code", 1ll << 40}})),
            "invalid args `code` for command `exit`: invalid value: integer `1099511627776`, expected i32");
}

}  // namespace
