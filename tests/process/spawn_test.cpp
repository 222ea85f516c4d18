// Children end with the program that started them, however it ends: a recorder left by a crash
// must not record on for nobody.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "canary.h"
#include "process/spawn.h"
#include "temp_dir.h"

namespace {

using voxquill_test::wait_until;

// Run as a separate program (this test binary with VOXQUILL_SPAWN_PROBE set): starts `sleep` as
// spawn_command does, prints its id and waits to be killed.
[[maybe_unused]] const bool probe = [] {
  if (!std::getenv("VOXQUILL_SPAWN_PROBE")) return false;
  auto pid = voxquill_lib::process::spawn_program("sleep", {"30"});
  std::printf("%d\n", pid ? *pid : -1);
  std::fflush(stdout);
  for (;;) ::pause();
}();

// Gone, or a zombie waiting for whoever inherited it.
bool ended(pid_t pid) {
  auto stat = voxquill_test::read_file(fmt::format("/proc/{}/stat", pid));
  if (stat.empty()) return true;
  auto state = stat.find(") ");
  return state != std::string::npos && (stat[state + 2] == 'Z' || stat[state + 2] == 'X');
}

TEST(Spawn, AChildEndsWhenTheProgramIsKilled) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t program = ::fork();
  if (program == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::setenv("VOXQUILL_SPAWN_PROBE", "1", 1);
    ::execl("/proc/self/exe", "spawn_probe", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* reader = ::fdopen(out[0], "r");
  int child = -1;
  ASSERT_EQ(std::fscanf(reader, "%d", &child), 1);
  std::fclose(reader);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(ended(child)) << "the child should run while the program does";

  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  EXPECT_TRUE(wait_until([&] { return ended(child); })) << "child " << child << " outlived the program";
  if (!ended(child)) ::kill(child, SIGKILL);
}

}  // namespace
