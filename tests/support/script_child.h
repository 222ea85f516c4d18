#pragma once
// A python3 script of the source tree run by Debian's python3 with its stdin and stdout on pipes,
// given `--timeout <seconds>` so it ends by itself should the test die before closing them.
#include <expected>
#include <string>

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace voxquill_test {

struct ScriptChild {
  pid_t pid = -1;
  int to = -1;    // the script's stdin
  int from = -1;  // the script's stdout
};

// `script_path` is relative to the source tree.
inline std::expected<ScriptChild, std::string> spawn_script(const std::string& script_path, int timeout_seconds) {
  int in[2], out[2];
  if (::pipe(in) != 0) return std::unexpected("pipe failed");
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::unexpected("pipe failed");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string script = std::string(VOXQUILL_SOURCE_DIR) + "/" + script_path;
  std::string timeout = std::to_string(timeout_seconds);
  const char* argv[] = {"/usr/bin/python3", script.c_str(), "--timeout", timeout.c_str(), nullptr};
  ScriptChild child;
  int rc = ::posix_spawn(&child.pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::unexpected("cannot start /usr/bin/python3");
  }
  child.to = in[1];
  child.from = out[0];
  return child;
}

}  // namespace voxquill_test
