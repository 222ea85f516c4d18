#include "process/kill_child_process.h"

#include <sys/wait.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "canary.h"
#include "invoke.h"
#include "process/child_registry.h"
#include "process/send_sigint.h"
#include "process/spawn.h"
#include "temp_dir.h"

namespace {

using voxquill_lib::dispatch::CommandTable;
using voxquill_lib::dispatch::Json;
using voxquill_lib::process::ChildRegistry;
using voxquill_test::Canary;
using voxquill_test::TempDir;
using voxquill_test::wait_until;

class KillChildProcess : public ::testing::Test {
 protected:
  KillChildProcess() { voxquill_lib::process::register_kill_child_command(table_, recordings_.path()); }
  voxquill_lib::dispatch::CommandReply call(Json args) {
    return voxquill_test::invoke(table_, "kill_child_process", std::move(args), nullptr);
  }
  TempDir recordings_;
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

// A process an earlier run left behind, under a name and command line of our choosing; not a
// child the registry knows.
class Stray {
 public:
  explicit Stray(std::vector<std::string> argv) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> words;
      for (auto& word : argv) words.push_back(word.data());
      words.push_back(nullptr);
      ::execv("/bin/sh", words.data());
      ::_exit(127);
    }
    // Until exec the command line is still ours.
    wait_until([&] { return voxquill_test::read_file(fmt::format("/proc/{}/cmdline", pid_)).starts_with(argv[0]); });
  }
  ~Stray() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  bool alive() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

 private:
  pid_t pid_;
};

// At start the interface ends the ffmpeg recorder that a crashed run left behind: only a process
// that still is that recorder is signalled, whatever id and path the page names.
TEST_F(KillChildProcess, EndsTheRecorderAnEarlierRunLeftAndNothingElse) {
  const std::string mine = (recordings_.path() / "rec1.wav").string();
  const std::string other = (recordings_.path() / "rec2.wav").string();
  TempDir elsewhere;
  const std::string outside = (elsewhere.path() / "rec1.wav").string();
  const std::string loop = "while :; do sleep 0.2; done";
  struct Case {
    std::vector<std::string> argv;  // of the stray process: argv[0] is the name it runs under
    std::string named;              // the output path the page names
    bool ended;
  } cases[] = {
      {{"ffmpeg", "-c", loop, mine}, mine, true},
      {{"/usr/bin/ffmpeg", "-c", loop, mine}, mine, true},
      {{"sh", "-c", loop, mine}, mine, false},            // not ffmpeg
      {{"ffmpeg", "-c", loop, other}, mine, false},       // another recording
      {{"ffmpeg", "-c", loop, mine, "x"}, mine, false},   // the file is not its output
      {{"ffmpeg", "-c", loop, outside}, outside, false},  // outside the recordings folder
      {{"ffmpeg", "-c", loop, (elsewhere.path() / ".." / "rec1.wav").string()},
       (recordings_.path() / ".." / "rec1.wav").string(),
       false},
  };
  for (const auto& c : cases) {
    Stray stray(c.argv);
    auto reply = call(Json{{"pid", stray.pid()}, {"outputPath", c.named}});
    EXPECT_EQ(reply.has_value(), c.ended)
        << c.argv[0] << " " << c.argv.back() << ": " << (reply ? "" : reply.error().dump());
    if (c.ended)
      EXPECT_TRUE(wait_until([&] { return !stray.alive(); })) << c.argv.back();
    else
      EXPECT_TRUE(stray.alive()) << c.argv.back();
  }
  // Without the output path nothing but our own children is reached, as before.
  Stray stray({"ffmpeg", "-c", loop, mine});
  EXPECT_FALSE(call(Json{{"pid", stray.pid()}}).has_value());
  EXPECT_TRUE(stray.alive());
}

}  // namespace
