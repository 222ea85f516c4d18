/*
 * Runs spawn_command and execute_command through the command table with a fake app, and checks
 * what reaches the child and what comes back. The command line is split into a program and
 * arguments and started without a shell in between, so tests that need shell features name sh
 * themselves. execute_command answers with the exit code, the signal and both output streams;
 * empty lines, failed starts and bad arguments give error replies. Trace lines go to standard
 * output, which some tests capture.
 */
#include "process/shell_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include "fake_app.h"
#include "invoke.h"
#include "platform/desktop/ipc/json_text.h"

namespace {

using voxquill_lib::dispatch::CommandTable;
using voxquill_lib::dispatch::Json;
using voxquill_test::invoke;

class ShellCommands : public ::testing::Test {
 protected:
  ShellCommands() { voxquill_lib::process::register_shell_commands(table_); }
  // Wraps the line as the command argument. Tests that need missing or malformed arguments call
  // invoke themselves.
  voxquill_lib::dispatch::CommandReply run(const std::string& name, const std::string& line) {
    return invoke(table_, name, Json{{"command", line}}, &app_);
  }
  CommandTable table_;
  voxquill_test::FakeApp app_;
};

TEST_F(ShellCommands, ExitStatusAndQuotingReachTheChildUnchanged) {
  auto ok = run("execute_command", R"(sh -c "exit 3")");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->dump(), R"({"code":3,"signal":null,"stdout":"","stderr":""})");

  // Single quotes mean nothing: sh receives the script 'exit and fails to parse it.
  auto single = run("execute_command", R"(sh -c 'exit 3')");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ((*single)["code"], 2);
  EXPECT_NE((*single)["stderr"].get<std::string>(), "");

  // printf repeats its format until the arguments run out, so each one ends in a bar. The empty
  // last argument shows up as the second of the two adjacent bars; were it dropped, the output
  // would be "a b|c|".
  auto args = run("execute_command", R"(printf "%s|" "a b" c "")");
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ((*args)["stdout"], "a b|c||");
}

TEST_F(ShellCommands, OutputIsDecodedLeniently) {
  // The raw string leaves the octal escapes for printf to turn into bytes. \377 can never occur in
  // UTF-8, and \342\202 is a three-byte sequence cut short by c. Each becomes a single U+FFFD, so
  // the two bytes of the cut sequence are replaced together.
  auto out = run("execute_command", R"(printf "a\377b\342\202c")");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ((*out)["stdout"],
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c");
  EXPECT_EQ((*out)["code"], 0);
}

TEST_F(ShellCommands, ChildKilledBySignalHasNoCode) {
  // $$ is the id of sh itself, so the shell dies before the second echo. Output written before the
  // signal is still returned. The signal field is null even here, so a null code is what tells
  // this ending from a normal exit.
  auto out = run("execute_command", R"(sh -c "echo before; kill -TERM $$; echo after")");
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE((*out)["code"].is_null());
  EXPECT_TRUE((*out)["signal"].is_null());
  EXPECT_EQ((*out)["stdout"], "before\n");
}

TEST_F(ShellCommands, StdinIsAtEndOfFileAndBothPipesAreDrained) {
  // cat returns only at end of file, so done is printed only if the child's standard input has no
  // more to give.
  auto stdin_eof = run("execute_command", R"(sh -c "cat; echo done")");
  ASSERT_TRUE(stdin_eof.has_value());
  EXPECT_EQ((*stdin_eof)["stdout"], "done\n");

  // Far more than a pipe buffer on each stream: reading one to the end first would deadlock.
  auto big = run("execute_command", R"(sh -c "yes e | head -c 300000 >&2; yes o | head -c 300000")");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ((*big)["stdout"].get<std::string>().size(), 300000u);
  EXPECT_EQ((*big)["stderr"].get<std::string>().size(), 300000u);
}

TEST_F(ShellCommands, NoDescriptorOfOursLeaksIntoTheChild) {
  // Deliberately without O_CLOEXEC, and far above the descriptors ls opens for itself (with few
  // descriptors open, a plain open() gets 3, which ls then uses for the directory it lists).
  int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  // F_DUPFD returns the lowest free descriptor from 100 up, and the copy does not carry the
  // close-on-exec flag. It would therefore survive exec unless starting the child takes care of
  // it.
  int leaked = ::fcntl(opened, F_DUPFD, 100);
  ::close(opened);
  ASSERT_GE(leaked, 100);
  auto out = run("execute_command", R"(sh -c "ls /proc/self/fd")");
  ::close(leaked);
  ASSERT_TRUE(out.has_value());
  // ls sees its standard streams and the directory it reads, nothing else.
  std::string listing = (*out)["stdout"];
  // The line breaks around the number keep 100 from matching inside a longer one such as 1000.
  EXPECT_EQ(listing.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << listing;
  EXPECT_LE(std::count(listing.begin(), listing.end(), '\n'), 4) << listing;
}

TEST_F(ShellCommands, ErrorsAndTraceLines) {
  testing::internal::CaptureStdout();
  // The no-break space counts as a blank and a lone pair of quotes gives no token, so neither line
  // names a program. Both are refused before a trace line is written, hence the empty capture.
  auto empty = run("spawn_command", " \u00A0 ");
  auto empty_exec = run("execute_command", "\"\"");
  std::string quiet = testing::internal::GetCapturedStdout();
  EXPECT_EQ(empty, std::unexpected(Json("Empty command")));
  EXPECT_EQ(empty_exec, std::unexpected(Json("Empty command")));
  EXPECT_EQ(quiet, "");

  testing::internal::CaptureStdout();
  auto missing = run("spawn_command", R"(voxquill-no-such-program "x y" z)");
  auto missing_exec = run("execute_command", "voxquill-no-such-program");
  std::string traced = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().get<std::string>().starts_with("Failed to spawn process: No such file or directory"))
      << missing.error();
  ASSERT_FALSE(missing_exec.has_value());
  EXPECT_TRUE(missing_exec.error().get<std::string>().starts_with("Command execution failed: No such file"));
  EXPECT_NE(traced.find("[VoxQuill] spawn_command: program='voxquill-no-such-program', args=[\"x y\", \"z\"]\n"),
            std::string::npos)
      << traced;
  EXPECT_NE(traced.find("[VoxQuill] spawn_command: error - Failed to spawn process: "), std::string::npos);
  EXPECT_NE(traced.find("[VoxQuill] execute_command: error - Command execution failed: "), std::string::npos);

  testing::internal::CaptureStdout();
  auto done = run("execute_command", R"(sh -c "exit 4")");
  auto killed = run("execute_command", R"(sh -c "kill -KILL $$")");
  traced = testing::internal::GetCapturedStdout();
  // Arguments are traced as a quoted list after splitting, so "exit 4" shows as one item. An exit
  // code is written as Some(4), and a child killed by a signal as None.
  EXPECT_NE(traced.find("[VoxQuill] execute_command: program='sh', args=[\"-c\", \"exit 4\"]\n"), std::string::npos);
  EXPECT_NE(traced.find("[VoxQuill] execute_command: completed with code=Some(4)\n"), std::string::npos) << traced;
  EXPECT_NE(traced.find("[VoxQuill] execute_command: completed with code=None\n"), std::string::npos) << traced;
}

// A trace line shows the start of an oversized program name or argument list and its size.
TEST_F(ShellCommands, TraceLinesClipOversizedInput) {
  const std::string program = "voxquill-no-such-" + std::string(100'000, 'p');
  testing::internal::CaptureStdout();
  auto missing = run("spawn_command", program + " " + std::string(100'000, 'a') + " b");
  auto listed = run("execute_command", "true " + std::string(100'000, 'a'));
  std::string traced = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(missing.has_value());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_LT(traced.size(), 2'000u) << traced.substr(0, 2'000);
  // Both values are cut after 200 bytes. The program prefix has 17, leaving 183 for p, and the
  // full name has 17 + 100000 = 100017. The list opens with a bracket and a quote, leaving 198 for
  // a; its full text has 2 + 100000 + 1 bytes, then 6 for the second item with its separator and
  // the closing bracket: 100009.
  EXPECT_NE(traced.find("[VoxQuill] spawn_command: program='voxquill-no-such-" + std::string(183, 'p') +
                        "… (100017 bytes)', args=[\"" + std::string(198, 'a') + "… (100009 bytes)\n"),
            std::string::npos)
      << traced;
  EXPECT_NE(traced.find("[VoxQuill] execute_command: program='true', args=[\"" + std::string(198, 'a') +
                        "… (100004 bytes)\n"),
            std::string::npos)
      << traced;
}

TEST_F(ShellCommands, ALoneSurrogateInTheCommandIsAnArgumentError) {
  auto args = platform::desktop::parse_json_text(R"({"command":"echo \ud800"})");
  ASSERT_TRUE(args) << args.error();
  for (const char* name : {"spawn_command", "execute_command"}) {
    EXPECT_EQ(invoke(table_, name, *args, &app_),
              std::unexpected(Json(std::string("invalid args `command` for command `") + name +
                                   "`: invalid value: string with a lone UTF-16 surrogate, expected valid Unicode "
                                   "text")));
  }
}

TEST_F(ShellCommands, AWordHoldingANulByteIsRefusedNotCut) {
  // Cut at the NUL, touch would be handed /tmp/voxquill-nul-test, not the name asked for.
  const std::string nul(1, '\0');
  // The NUL is added as a std::string of length 1, since a plain literal would end at it when
  // converted.
  const std::string nul_arg = "touch \"/tmp/voxquill-nul-test" + nul + ".tmp\"";
  const std::string nul_program = "printf" + nul + "x ok";
  testing::internal::CaptureStdout();
  auto spawned = run("spawn_command", nul_arg);
  // Here the NUL sits in the program name. Cut there, it would run printf and succeed with the
  // output ok.
  auto executed = run("execute_command", nul_program);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(spawned, std::unexpected(Json("Failed to spawn process: nul byte found in provided data")));
  EXPECT_EQ(executed, std::unexpected(Json("Command execution failed: nul byte found in provided data")));
  EXPECT_NE(::access("/tmp/voxquill-nul-test", F_OK), 0);
}

TEST_F(ShellCommands, ArgumentErrorsOfTheDispatcher) {
  auto missing = invoke(table_, "execute_command", Json::object(), &app_);
  EXPECT_EQ(missing, std::unexpected(
                         Json("invalid args `command` for command `execute_command`: command execute_command missing "
                              "required key command")));
  auto wrong = invoke(table_, "spawn_command", Json{{"command", 5}}, &app_);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(wrong.error().get<std::string>().starts_with("invalid args `command` for command `spawn_command`"));
}

}  // namespace
