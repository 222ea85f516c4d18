#pragma once
// Runs an outside program to its end with its output captured: the one way this program waits on
// a child (the interface's execute_command, the ffmpeg conversion, the login shell at start-up).
//
// Standard input reads end of file at once. Both pipes are drained together, so a child that
// fills one while we read the other never stalls; bytes past a stream's cap are read and dropped.
// With a time limit a child still running at the deadline is killed with SIGKILL (its whole
// process group when it runs in a session of its own) and reaped.
#include <chrono>
#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "process/spawn.h"

namespace voxquill_lib::process {

struct RunOptions {
  std::optional<std::vector<std::string>> environment;  // "NAME=value" list; absent: ours
  std::optional<std::string> working_directory;         // absent: ours
  bool new_session = false;
  bool capture_stderr = true;  // false: the child's stderr goes to /dev/null
  std::size_t stdout_cap = std::numeric_limits<std::size_t>::max();
  std::size_t stderr_cap = std::numeric_limits<std::size_t>::max();
  std::optional<std::chrono::milliseconds> time_limit;
  // Stop reading once the child has exited and what it wrote is taken, even while something it
  // left running still holds the pipes open. Otherwise reading ends only at end of file.
  bool stop_reading_at_exit = false;
};

struct RunResult {
  std::optional<int> exit_code;  // absent when a signal ended the child, or its status is unknown
  std::optional<int> signal;     // the signal that ended it
  bool timed_out = false;        // killed at the time limit
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Blocks until the child has ended (or was killed at the limit) and has been reaped. Fails only
// when the child cannot be started or waited for.
std::expected<RunResult, StartError> run_process(const std::string& program, const std::vector<std::string>& args,
                                                 const RunOptions& options = {});

}  // namespace voxquill_lib::process
