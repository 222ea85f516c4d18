/*
 * Gives this process the PATH that the user's login shell sets up. The shell is run with a command
 * that prints its environment between two markers; the output is collected until a deadline, cut
 * at the markers, cleaned of terminal codes and searched for the PATH line. If any of these steps
 * fails, the current PATH stays as it is.
 */
#include "lib/login_shell_path.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/app_paths.h"

extern char** environ;

namespace voxquill_lib {
namespace {

using Clock = std::chrono::steady_clock;

// Profiles print prompts, titles and colours; keep only the text. Handles CSI sequences,
// OSC/DCS/SOS/PM/APC strings (ended by BEL or ESC \) and the short ESC forms.
std::string strip_escape_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\x1b') {
      // Carriage returns are dropped so that a line ending in CR LF leaves no stray character in
      // the last PATH entry.
      if (c != '\r') out.push_back(c);
      ++i;
      continue;
    }
    if (++i >= text.size()) break;
    char kind = text[i++];
    if (kind == '[') {
      while (i < text.size() && (text[i] < 0x40 || text[i] > 0x7e)) ++i;  // parameters, intermediates
      if (i < text.size()) ++i;                                             // final byte
    } else if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
      // Without a terminator the rest of the text is consumed; an ESC not followed by a backslash
      // counts as part of the string.
      while (i < text.size()) {
        if (text[i] == '\x07') { ++i; break; }
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') { i += 2; break; }
        ++i;
      }
    } else {
      while (kind >= 0x20 && kind <= 0x2f && i < text.size()) kind = text[i++];  // ESC ( B and kin
    }
  }
  return out;
}

// Relative and empty entries are dropped, since they would depend on the current directory:
// "/usr/bin::bin:/bin" becomes "/usr/bin:/bin".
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

struct ShellRun {
  int status = -1;  // the exit status, -1 when the shell did not end on its own in time
  std::string output;
};

// 8 MiB. The size is checked before appending, so the result can pass it by less than one read
// buffer; later output is still read but discarded, so that the shell does not block on a full
// pipe.
constexpr std::size_t max_output = 8 << 20;

std::optional<ShellRun> run_login_shell(const std::string& shell, std::chrono::milliseconds limit) {
  int pipe_fds[2];
  // Close-on-exec leaves the shell with just the copy placed on its standard output. The parent
  // closes its own write end after the spawn, as otherwise end of file could never arrive.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;

  std::string command = "echo -n \"" + std::string(shell_env_marker) + "\"; env; echo -n \"" +
                        std::string(shell_env_marker) + "\"; exit";
  std::vector<std::string> env_storage;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "DISABLE_AUTO_UPDATE=", 20) != 0) env_storage.emplace_back(*e);
  env_storage.emplace_back("DISABLE_AUTO_UPDATE=true");
  // Pointers are taken only once env_storage is complete, because growing the vector can move the
  // strings they point into.
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Interactive, login and command flags together, so that both profile and interactive start-up
  // files can add to PATH.
  std::string arg0 = shell, arg1 = "-ilc";
  std::vector<char*> argv{arg0.data(), arg1.data(), command.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string home;
  if (auto dir = home_dir()) {
    home = dir->string();
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  }
  // Its own session: no controlling terminal to read from, and one process group to kill.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  // A blocked or ignored signal would be inherited through exec, so the shell starts with an empty
  // mask and default actions.
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, shell.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }

  ShellRun run;
  const auto deadline = Clock::now() + limit;
  bool open = true, exited = false, timed_out = false;
  char buffer[65536];
  // Pipe closure and shell exit can come in either order, so the loop waits for both.
  while (open || !exited) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (!exited) {
      int status = 0;
      // Does not block, so the deadline is still checked on each pass.
      pid_t waited = ::waitpid(pid, &status, WNOHANG);
      if (waited == pid) {
        exited = true;
        // A shell killed by a signal keeps -1, which the caller treats as failure.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else if (waited < 0 && errno == ECHILD) {
        exited = true;  // reaped by someone else (SIGCHLD ignored): its status is unknown
      }
    }
    // The output has ended but the shell has not, so only its exit is polled for.
    if (!open) {
      ::usleep(10'000);
      continue;
    }
    pollfd pfd{pipe_fds[0], POLLIN, 0};
    // Once the shell has gone, take what is already written; something it left running may
    // hold the pipe open for ever.
    int ready = ::poll(&pfd, 1, exited ? 0 : static_cast<int>(std::min<long>(left.count(), 20)));
    if (ready < 0 && errno == EINTR) continue;
    // No data after the exit means the pipe is drained. Before it, the wait of at most 20 ms has
    // just passed and the loop checks the shell again.
    if (ready <= 0) {
      if (exited) open = false;
      continue;
    }
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open = false;
      continue;
    }
    if (run.output.size() < max_output) run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  // If the shell has exited, output gathered by the deadline is still used. Otherwise the negative
  // pid kills its whole process group, and the wait that follows leaves no zombie.
  if (timed_out && !exited) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  return run;
}

}  // namespace

std::optional<std::string> extract_path_from_shell_output(std::string_view output) {
  std::size_t first = output.find(shell_env_marker);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view env = output.substr(first + shell_env_marker.size());
  // Text printed by profiles before the first marker is already cut off. If the second marker is
  // missing, find() gives npos and everything that remains is searched.
  env = env.substr(0, env.find(shell_env_marker));

  std::string text = strip_escape_sequences(env);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::size_t eq = line.find('=');
    // The whole name must match, so MANPATH= is passed over.
    if (eq == std::string_view::npos || line.substr(0, eq) != "PATH") continue;
    std::string path = keep_absolute_entries(line.substr(eq + 1));
    // A PATH with no absolute entry counts as not found, so the current one is not replaced by an
    // empty string.
    if (path.empty()) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

void fix_path_from_login_shell(std::chrono::milliseconds time_limit) {
  const char* shell = std::getenv("SHELL");
  std::string program = shell != nullptr && *shell != '\0' ? shell : "/bin/zsh";
  auto run = run_login_shell(program, time_limit);
  // Also stops when the exit status is unknown, since that is kept as -1.
  if (!run || run->status != 0) return;
  if (auto path = extract_path_from_shell_output(run->output)) ::setenv("PATH", path->c_str(), 1);
}

}  // namespace voxquill_lib
