/*
 * Asks the user's shell for its environment and copies the PATH found there into this process.
 * fix_path_from_login_shell draws a suffix, run_login_shell runs the shell and returns its raw
 * output, and extract_path_from_shell_output cuts out the listing, cleans it and filters the
 * entries. The run and the search must use the same suffix, or the marker is not found. setenv is
 * reached only when both the run and the extraction gave a value.
 */
#include "app/login_shell_path.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "app/app_paths.h"
#include "process/child_runner.h"

extern char** environ;

namespace voxquill_lib::app {
namespace {

// Profiles print prompts, titles and colours; keep only the text. Handles CSI sequences,
// OSC/DCS/SOS/PM/APC strings (ended by BEL or ESC \) and the short ESC forms.
std::string strip_escape_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\x1b') {
      if (c != '\r') out.push_back(c);
      ++i;
      continue;
    }
    if (++i >= text.size()) break;
    char kind = text[i++];
    // For ESC [0;32m the loop skips "0;32" and the step after it takes the final "m".
    if (kind == '[') {
      while (i < text.size() && (text[i] < 0x40 || text[i] > 0x7e)) ++i;  // parameters, intermediates
      if (i < text.size()) ++i;                                           // final byte
    } else if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
      // A string with no terminator runs to the end of the text, and all of that is dropped.
      while (i < text.size()) {
        if (text[i] == '\x07') {
          ++i;
          break;
        }
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') {
          i += 2;
          break;
        }
        ++i;
      }
    } else {
      while (kind >= 0x20 && kind <= 0x2f && i < text.size()) kind = text[i++];  // ESC ( B and kin
    }
  }
  return out;
}

// Order and duplicates are kept: "/usr/bin::bin:/opt/bin" becomes "/usr/bin:/opt/bin", as the
// empty entry and the relative "bin" fall out. The separator is added only once something has been
// kept, so the result never starts with a colon.
std::string keep_absolute_entries(std::string_view value) {
  std::string out;
  while (true) {
    std::size_t colon = value.find(':');
    std::string_view entry = value.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      if (!out.empty()) out.push_back(':');
      out.append(entry);
    }
    if (colon == std::string_view::npos) break;
    value.remove_prefix(colon + 1);
  }
  return out;
}

constexpr std::size_t max_output = 8 << 20;

// Hex digits only, so the suffix needs no quoting in any shell.
std::string random_marker_suffix() {
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string suffix(24, '0');
  for (char& c : suffix) c = "0123456789abcdef"[digit(device)];
  return suffix;
}

std::optional<std::string> run_login_shell(const std::string& shell, const std::string& suffix,
                                           std::chrono::milliseconds limit) {
  process::RunOptions options;
  std::vector<std::string> environment;
  // An inherited DISABLE_AUTO_UPDATE is left out so that the child sees only the value added
  // below; 20 is the length of the name with its "=".
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "DISABLE_AUTO_UPDATE=", 20) != 0) environment.emplace_back(*e);
  environment.emplace_back("DISABLE_AUTO_UPDATE=true");
  options.environment = std::move(environment);
  if (auto dir = home_dir()) options.working_directory = dir->string();
  options.new_session = true;
  options.capture_stderr = false;
  options.stdout_cap = max_output;
  options.time_limit = limit;
  // Something the profile left running may hold the pipe open for ever.
  options.stop_reading_at_exit = true;

  // No single argument holds the whole marker (see the header), and printf behaves the same in
  // every shell where `echo -n` does not.
  std::string print_marker = "printf '%s%s' \"" + std::string(shell_env_marker) + "\" \"" + suffix + "\"";
  std::string command = print_marker + "; env; " + print_marker + "; exit";
  auto run = process::run_process(shell, {"-ilc", command}, options);
  // A run that timed out or ended with another status is discarded whole, even if the listing had
  // already been printed.
  if (!run || run->timed_out || run->exit_code != 0) return std::nullopt;
  return std::move(run->stdout_bytes);
}

}  // namespace

std::optional<std::string> extract_path_from_shell_output(std::string_view output, std::string_view marker) {
  std::size_t first = output.find(marker);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view env = output.substr(first + marker.size());
  env = env.substr(0, env.find(marker));

  // Stripping comes before the split into lines, since a colour code in front of PATH= would
  // otherwise become part of the name and hide the line.
  std::string text = strip_escape_sequences(env);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::size_t eq = line.find('=');
    // The whole name is compared, so MANPATH= is passed over. The first PATH line decides: if it
    // has no usable entry, later ones are not tried.
    if (eq == std::string_view::npos || line.substr(0, eq) != "PATH") continue;
    std::string path = keep_absolute_entries(line.substr(eq + 1));
    if (path.empty()) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

void fix_path_from_login_shell(std::chrono::milliseconds time_limit) {
  const char* shell = std::getenv("SHELL");
  std::string program = shell != nullptr && *shell != '\0' ? shell : "/bin/zsh";
  std::string suffix = random_marker_suffix();
  auto output = run_login_shell(program, suffix, time_limit);
  if (!output) return;
  std::string marker = std::string(shell_env_marker) + suffix;
  if (auto path = extract_path_from_shell_output(*output, marker)) ::setenv("PATH", path->c_str(), 1);
}

}  // namespace voxquill_lib::app
