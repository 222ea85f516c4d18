/*
 * Starts a helper program with its standard output on a pipe, hands its lines to the test one
 * match at a time, and ends it when the object goes away. The constructor only spawns, so a caller
 * waits for a line such as READY to know that the helper is set up. Bytes read past a match stay
 * in buffer_ for the next wait_for.
 */
#pragma once
// Runs tests/paste's helper client and reads its lines with a deadline.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace voxquill_test {

class HelperProcess {
 public:
  explicit HelperProcess(std::vector<std::string> args, std::string program = PASTE_HELPER_PATH) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of spawned programs; only the dup2 copy on standard
    // output survives, so end of file comes once the helper exits.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~HelperProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // The next line that starts with `prefix` (earlier lines are dropped), without the prefix.
  std::optional<std::string> wait_for(const std::string& prefix,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.starts_with(prefix)) return line.substr(prefix.size());
      }
      // Recomputed each round, so dropped lines and partial reads cannot stretch the timeout.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      // At end of file no match can follow, so the wait ends early.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// What another client reads from the clipboard now: the text, or nullopt when it holds none.
inline std::optional<std::string> read_clipboard_from_another_client() {
  // CLIPBOARD-EMPTY does not match the prefix; the reader then exits and wait_for returns nullopt
  // at end of file.
  HelperProcess reader({"read"});
  auto text = reader.wait_for("CLIPBOARD:");
  return text;
}

}  // namespace voxquill_test
