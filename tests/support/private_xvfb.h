#pragma once
// An Xvfb of the test's own: key events synthesised here must reach no other test's windows, and
// no other test's keys or clipboard may reach ours, even when CTest runs suites in parallel.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace voxquill_test {

class PrivateXvfb {
 public:
  // Starts a server on a free display number, or on `display_number` when given. `extra`
  // arguments go to Xvfb as they are ({"-extension", "XTEST"} leaves out the synthesiser).
  explicit PrivateXvfb(std::vector<std::string> extra = {}, int display_number = -1) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {"Xvfb"};
    if (display_number >= 0) args.push_back(":" + std::to_string(display_number));
    for (auto a : {"-displayfd", "", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"}) args.push_back(a);
    args[display_number >= 0 ? 3 : 2] = std::to_string(fds[1]);
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      error_ = "cannot start Xvfb: " + std::string(strerror(rc));
      ::close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd p{fds[0], POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (::poll(&p, 1, 200) <= 0) continue;
      char c[16];
      ssize_t n = ::read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      error_ = "Xvfb did not report a display within 20 s";
      return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  ~PrivateXvfb() { stop(SIGTERM); }
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }
  int number() const { return std::stoi(display_.substr(1)); }

  // Ends the server at once, breaking every client's connection.
  void stop(int signal = SIGKILL) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace voxquill_test
