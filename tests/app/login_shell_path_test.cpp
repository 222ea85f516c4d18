/*
 * Covers the parsing of a shell's output and the whole run that takes PATH from a login shell. The
 * parsing test passes text and a marker straight in; the FixPath tests point SHELL at small
 * scripts, or at real shells, call fix_path_from_login_shell and look at this process's own PATH
 * afterwards. Since that changes the environment of the test process, the fixture saves it before
 * each test and restores it after.
 */
#include "app/login_shell_path.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

using voxquill_lib::app::extract_path_from_shell_output;
using voxquill_lib::app::fix_path_from_login_shell;
using voxquill_test::TempDir;

// Handed to the parser as its marker. One test below also prints it from a fake shell, where it
// must not be taken for the marker in use.
const std::string M = "_SHELL_ENV_DELIMITER_4f0c";

// Alive and not merely a zombie waiting for a parent that may never reap it.
bool running(pid_t pid) {
  // Signal 0 sends nothing and only asks whether the process exists, which a zombie still does;
  // hence the look at its state.
  if (::kill(pid, 0) != 0) return false;
  std::string stat = voxquill_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold spaces or ')', so the last ')' is the one to count
  // from. In `12 (a b) S 1` it is at index 7 and the state letter at index 9.
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(LoginShellPath, ExtractsOnlyPathBetweenTheMarkers) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"plain", M + "HOME=/root\nPATH=/usr/local/bin:/usr/bin\nSHELL=/bin/zsh\n" + M, "/usr/local/bin:/usr/bin"},
      {"text before and after", "Welcome back!\nPATH=/evil\n" + M + "PATH=/opt/bin:/bin\n" + M + "PATH=/late\nbye\n",
       "/opt/bin:/bin"},
      {"no second marker", "motd\n" + M + "LANG=C\nPATH=/a:/b\n", "/a:/b"},
      {"value holding '='", M + "PATH=/weird=dir:/bin\n" + M, "/weird=dir:/bin"},
      {"escape sequences", "\x1b]0;title\x07" + M + "\x1b[1;32mPATH\x1b[0m=/usr/bin:\x1b(B/bin\r\n" + M,
       "/usr/bin:/bin"},
      {"empty and relative entries dropped", M + "PATH=:/usr/bin::.:bin:~/bin:/sbin:\n" + M, "/usr/bin:/sbin"},
      {"only unusable entries", M + "PATH=.:bin:\n" + M, std::nullopt},
      {"name must be exactly PATH", M + "MANPATH=/usr/man\nPATHS=/x\n PATH=/y\n" + M, std::nullopt},
      {"no PATH line", M + "HOME=/root\nLANG=C\n" + M, std::nullopt},
      {"no marker", "PATH=/usr/bin\n", std::nullopt},
      // dash exports `_` as the last argument of the previous command; only the marker's
      // fixed part can show up there, never the whole marker.
      {"fixed part inside the listing", M + "HOME=/x\n_=_SHELL_ENV_DELIMITER_\nPATH=/a:/b\n" + M, "/a:/b"},
      {"empty output", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_path_from_shell_output(c.output, M), c.path) << c.name;
}

// Puts PATH, SHELL and HOME back after each test; gives each test a folder for fake shells.
class FixPath : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"PATH", "SHELL", "HOME", "_"}) {
      const char* value = std::getenv(name);
      // Remembers an unset variable as nullopt, so TearDown unsets it rather than leaving it
      // empty.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  // A fake login shell: checks how it was started, then runs `body` before the given command.
  std::string shell(const std::string& body) {
    // The count gives each script a name of its own within a test. A failed check ends the script
    // before `body`, so a wrong start shows as a PATH that did not change. `$1` is -ilc and `$2`
    // the command to run; `pwd -P` on both sides keeps symbolic links in the temporary path from
    // mattering.
    auto file = dir_ / ("shell" + std::to_string(++count_));
    voxquill_test::write_file(file,
                              "#!/bin/sh\n"
                              "[ \"$1\" = -ilc ] || exit 3\n"
                              "[ \"$DISABLE_AUTO_UPDATE\" = true ] || exit 4\n"
                              "[ \"$(pwd -P)\" = \"$(cd \"$HOME\" && pwd -P)\" ] || exit 5\n" +
                                  body + "\n");
    ::chmod(file.c_str(), 0755);
    return file.string();
  }
  std::string path() const { return std::getenv("PATH") ? std::getenv("PATH") : ""; }

  TempDir dir_, home_;
  int count_ = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(FixPath, TakesThePathThatTheLoginShellReports) {
  ::setenv("SHELL",
           shell("echo 'profile says hi'\nexport PATH=/opt/tools/bin:relative:/usr/bin:/bin\n"
                 "exec /bin/sh -c \"$2\"")
               .c_str(),
           1);
  fix_path_from_login_shell();
  // The relative entry is gone and the others keep their order.
  EXPECT_EQ(path(), "/opt/tools/bin:/usr/bin:/bin");
}

TEST_F(FixPath, AProfileReadingInputGetsNothingAndGoesOn) {
  ::setenv("SHELL", shell("read answer\nexport PATH=/from/profile:/bin\nexec /bin/sh -c \"$2\"").c_str(), 1);
  // Input at end of file makes `read` return at once, where an open terminal would leave the
  // script waiting.
  fix_path_from_login_shell();
  EXPECT_EQ(path(), "/from/profile:/bin");
}

TEST_F(FixPath, SomethingLeftRunningWithTheOutputDoesNotHoldStartUp) {
  ::setenv("SHELL", shell("sleep 3 &\nexport PATH=/after/daemon:/bin\nexec /bin/sh -c \"$2\"").c_str(), 1);
  auto start = std::chrono::steady_clock::now();
  // The background sleep holds the output open for 3 seconds. Returning in under 2 seconds means
  // that neither the end of the output nor the 2500 ms limit was waited for.
  fix_path_from_login_shell(std::chrono::milliseconds(2500));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(path(), "/after/daemon:/bin");
}

TEST_F(FixPath, LeavesPathAloneWhenTheShellFails) {
  struct Case {
    const char* name;
    std::string body;
  };
  // The first and last bodies print a usable listing and then end badly, so the output alone must
  // not be enough.
  const Case cases[] = {
      {"exits with another status", "export PATH=/bad:/bin\n/bin/sh -c \"$2\"\nexit 1"},
      {"prints no marker", "echo PATH=/bad"},
      {"prints a marker of its own", "echo -n " + M + "; echo PATH=/bad; echo -n " + M},
      {"prints no PATH", "exec /usr/bin/env -u PATH /bin/sh -c \"$2\""},
      {"killed by a signal", "export PATH=/bad:/bin\n/bin/sh -c \"$2\"\nkill -9 $$"},
  };
  const std::string original = path();
  for (const auto& c : cases) {
    ::setenv("SHELL", shell(c.body).c_str(), 1);
    fix_path_from_login_shell();
    EXPECT_EQ(path(), original) << c.name;
  }
  ::setenv("SHELL", (dir_.path() / "no-such-shell").c_str(), 1);
  fix_path_from_login_shell();
  EXPECT_EQ(path(), original) << "missing shell";
}

// Real login shells reading a profile of our own that talks on stdout, started with `_` in the
// environment as from a terminal (interactive dash then exports `_` as each command's last argument).
TEST_F(FixPath, RealLoginShellsReportTheirProfilesPath) {
  voxquill_test::write_file(home_.path() / ".profile",
                            "echo 'Good morning from .profile'\nprintf '\\033]0;title\\007'\n"
                            "PATH=/profile/bin:/usr/bin:/bin\nexport PATH\n");
  ::setenv("_", "/usr/bin/voxquill", 1);
  for (const char* shell : {"/bin/bash", "/bin/dash", "/bin/sh"}) {
    ::setenv("PATH", "/untouched", 1);
    ::setenv("SHELL", shell, 1);
    // PATH is reset before each shell, so a result left by the one before cannot pass.
    fix_path_from_login_shell();
    EXPECT_EQ(path(), "/profile/bin:/usr/bin:/bin") << shell;
  }
}

TEST_F(FixPath, AHangingShellIsStoppedWithinTheLimit) {
  auto pid_file = dir_ / "child.pid";
  ::setenv("SHELL", shell("sleep 30 &\necho $! > '" + pid_file.string() + "'\nsleep 30").c_str(), 1);
  const std::string original = path();
  auto start = std::chrono::steady_clock::now();
  fix_path_from_login_shell(std::chrono::milliseconds(700));
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the limit, not an early failure, ended the wait.
  EXPECT_GE(elapsed, std::chrono::milliseconds(700));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
  EXPECT_EQ(path(), original);
  // What the shell started went with it.
  std::string pid = voxquill_test::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  // The kill may take a moment to show, so this polls for up to about a second.
  for (int i = 0; i < 100 && running(std::stoi(pid)); ++i) ::usleep(10'000);
  EXPECT_FALSE(running(std::stoi(pid)));
}

}  // namespace
