#pragma once
// Starts a loopback HTTP server script (tests/download/http_server.py unless told) on 127.0.0.1
// with Debian's python3 and stops it when the
// owner goes away (closing its stdin ends it; it also ends by itself after a timeout).
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace voxquill_test {

class LoopbackServer {
 public:
  // `script_path` is relative to the source tree.
  explicit LoopbackServer(int timeout_seconds = 120, const char* script_path = "tests/download/http_server.py") {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string script = std::string(VOXQUILL_SOURCE_DIR) + "/" + script_path;
    std::string timeout = std::to_string(timeout_seconds);
    const char* argv[] = {"/usr/bin/python3", script.c_str(), "--timeout", timeout.c_str(), nullptr};
    int rc = ::posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start /usr/bin/python3");
    }
    FILE* f = ::fdopen(out[0], "r");
    char line[32] = {};
    if (!f || !std::fgets(line, sizeof line, f)) throw std::runtime_error("the test HTTP server did not start");
    std::fclose(f);
    port_ = std::stoi(line);
  }
  ~LoopbackServer() {
    ::close(stdin_);
    int status = 0;
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      ::usleep(20000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace voxquill_test
