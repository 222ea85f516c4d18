#include "process/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "process/child_registry.h"
#include "process/path_gate.h"

extern char** environ;

namespace voxquill_lib::process {
namespace {

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
  posix_spawnattr_t attr;
  Attributes() { posix_spawnattr_init(&attr); }
  ~Attributes() { posix_spawnattr_destroy(&attr); }
};

std::vector<char*> c_strings(const std::vector<std::string>& words, const std::string* first = nullptr) {
  std::vector<char*> out;
  out.reserve(words.size() + 2);
  if (first) out.push_back(const_cast<char*>(first->c_str()));
  for (const auto& word : words) out.push_back(const_cast<char*>(word.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string os_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

std::expected<pid_t, StartError> start_process(const std::string& program, const std::vector<std::string>& args,
                                               const StartOptions& options) {
  // The child would see each word cut at its first NUL: a different file or option than the one
  // asked for. Such a command line is refused instead.
  const auto has_nul = [](const std::string& word) { return word.find('\0') != std::string::npos; };
  if (has_nul(program) || std::any_of(args.begin(), args.end(), has_nul))
    return std::unexpected(StartError{0, "nul byte found in provided data"});

  // The program is looked up on PATH, and the child inherits it: both want the login shell's.
  PathGate::instance().wait();

  FileActions files;
  if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&files.actions, options.stdin_fd, STDIN_FILENO);
  if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&files.actions, options.stdout_fd, STDOUT_FILENO);
  if (options.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&files.actions, options.stderr_fd, STDERR_FILENO);
  // Libraries in this process open descriptors without close-on-exec (display connections,
  // sockets); none of them belongs to the child.
  posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);
  if (options.working_directory)
    posix_spawn_file_actions_addchdir_np(&files.actions, options.working_directory->c_str());

  // Dispositions we ignore (SIGPIPE) and signals we block must not leak into the child: a
  // recorder that ignores SIGINT could never be stopped.
  Attributes attributes;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes.attr, &all);
  posix_spawnattr_setsigmask(&attributes.attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes.attr, flags);

  auto argv = c_strings(args, &program);
  std::vector<char*> envp;
  if (options.environment) envp = c_strings(*options.environment);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &files.actions, &attributes.attr, argv.data(),
                        options.environment ? envp.data() : environ);
  if (rc != 0) return std::unexpected(StartError{rc, os_error_text(rc)});
  return pid;
}

std::expected<pid_t, std::string> spawn_program(const std::string& program, const std::vector<std::string>& args) {
  auto pid = start_process(program, args);
  if (!pid) return std::unexpected(pid.error().text);
  if (!ChildRegistry::instance().adopt(*pid)) {
    // Without a handle the child could be neither stopped nor reaped; reap it if it is gone.
    ::waitpid(*pid, nullptr, WNOHANG);
  }
  return *pid;
}

}  // namespace voxquill_lib::process
