#pragma once
// Starting the program again once this process has ended. A new instance started while this
// one still runs would hand its command line to it and quit (single instance), so a small
// waiter process watches this process end and only then executes the program.
#include <sys/types.h>
#include <expected>
#include <string>
#include <vector>

namespace platform::system {

// Starts a detached waiter that executes `argv` (argv[0] is the program's path) once the
// process `watched` has ended, or after `give_up_seconds` if it never does. The waiter keeps no
// descriptor of this process but standard input, output and error, so it holds no bus
// connection or lock of ours while it waits.
std::expected<void, std::string> run_after_exit(pid_t watched, const std::vector<std::string>& argv,
                                                int give_up_seconds = 30);

// This process's program and arguments, read from /proc.
std::expected<std::vector<std::string>, std::string> own_command_line();

}  // namespace platform::system
