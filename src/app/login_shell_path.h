#pragma once
// Programs such as ffmpeg should be found as they are in the user's terminal, but a desktop
// launch inherits a bare PATH. At start-up the user's interactive login shell is asked for its
// environment and its PATH replaces ours.
//
// The shell ($SHELL, else /bin/zsh) runs with "-ilc" and a command that prints a marker, runs
// env and prints the marker again; DISABLE_AUTO_UPDATE=true, the home folder as working folder.
// The marker is "_SHELL_ENV_DELIMITER_" followed by a random suffix drawn for each run, and it is
// printed from two separate arguments: shells such as dash export `_` holding the last argument of
// the previous command, so a marker passed whole would reappear inside the env listing.
// It gets /dev/null as input and a session of its own, so a profile that reads from the terminal
// cannot stall start-up, and it is killed with everything it started when it overruns the limit.
// Any failure (no shell, another exit status, no marker, no PATH) leaves PATH as it was, silently.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace voxquill_lib::app {

inline constexpr std::string_view shell_env_marker = "_SHELL_ENV_DELIMITER_";
inline constexpr std::chrono::milliseconds login_shell_time_limit{5000};

// The PATH value reported between the first two occurrences of `marker` (the run's whole marker,
// suffix included; up to the end when there is no second one): terminal escape sequences removed,
// each line split at its first "="; entries that are empty or not absolute are dropped. Nothing
// when there is no marker, no PATH line or no usable entry.
std::optional<std::string> extract_path_from_shell_output(std::string_view output, std::string_view marker);

void fix_path_from_login_shell(std::chrono::milliseconds time_limit = login_shell_time_limit);

}  // namespace voxquill_lib::app
