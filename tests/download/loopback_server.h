#pragma once
// Starts a loopback HTTP server script (tests/download/http_server.py unless told) on 127.0.0.1
// with Debian's python3 and stops it when the
// owner goes away (closing its stdin ends it; it also ends by itself after a timeout).
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "script_child.h"

namespace voxquill_test {

class LoopbackServer {
 public:
  // `script_path` is relative to the source tree.
  explicit LoopbackServer(int timeout_seconds = 120, const char* script_path = "tests/download/http_server.py") {
    auto child = spawn_script(script_path, timeout_seconds);
    if (!child) throw std::runtime_error(child.error());
    pid_ = child->pid;
    stdin_ = child->to;
    FILE* f = ::fdopen(child->from, "r");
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
