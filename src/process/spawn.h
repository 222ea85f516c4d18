#pragma once
// Starting outside programs without a shell: an argument vector, a program looked up on PATH,
// no descriptor of ours leaked into the child beyond its standard streams, signal dispositions
// and mask reset to the defaults, and a child that does not outlive us.
#include <signal.h>
#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace voxquill_lib::process {

struct StartOptions {
  int stdin_fd = -1;  // -1: inherit ours
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Whole "NAME=value" list; absent: ours.
  std::optional<std::vector<std::string>> environment;
  // Absent: ours.
  std::optional<std::string> working_directory;
  // A session of its own: no controlling terminal, and one process group to kill as a whole.
  bool new_session = false;
  // Sent to the child when the thread that started it ends (with this process, however it ends);
  // 0: the child may outlive us. Start lasting children from lasting threads only.
  int parent_death_signal = SIGTERM;
};

// Why a child could not start: the errno value (0 when refused before trying) and its text.
struct StartError {
  int os_error = 0;
  std::string text;
};

// Starts `program` with `args`.
std::expected<pid_t, StartError> start_process(const std::string& program, const std::vector<std::string>& args,
                                               const StartOptions& options = {});

// Starts the program with our standard streams and hands it to the child registry, so that
// send_sigint can stop it and its exit is reaped; it gets SIGINT when this process ends. Used by
// spawn_command. The error is the
// system's description of why it could not start.
std::expected<pid_t, std::string> spawn_program(const std::string& program, const std::vector<std::string>& args);

// The system's text for an errno value, with its number ("No such file or directory (os error 2)").
std::string os_error_text(int error);

}  // namespace voxquill_lib::process
