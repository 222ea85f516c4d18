#include "process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "process/child_registry.h"
#include "process/path_gate.h"

extern char** environ;

namespace voxquill_lib::process {
namespace {

std::vector<char*> c_strings(const std::vector<std::string>& words, const std::string* first = nullptr) {
  std::vector<char*> out;
  out.reserve(words.size() + 2);
  if (first) out.push_back(const_cast<char*>(first->c_str()));
  for (const auto& word : words) out.push_back(const_cast<char*>(word.c_str()));
  out.push_back(nullptr);
  return out;
}

// The files the child tries in turn, as execvp would: the name itself when it holds a slash,
// else the name in each folder of our PATH (an empty entry is the working folder). Built here,
// since the child may only make system calls.
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    auto colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    out.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return out;
}

// Everything the child needs, prepared before the fork.
struct ChildPlan {
  const StartOptions* options;
  char* const* argv;
  char* const* envp;
  std::vector<char*> candidates;
  pid_t parent;
  int error = 0;  // written by the child when it cannot run the program
};

// Runs in the child between vfork and exec, sharing the parent's memory: system calls only,
// no allocation, no lock, nothing that touches the parent's state but `plan.error`.
[[noreturn]] void run_child(ChildPlan& plan) {
  const StartOptions& options = *plan.options;
  // Dispositions we ignore (SIGPIPE) or handle must not leak into the child: a recorder that
  // ignores SIGINT could never be stopped. The mask goes last, once no handler of ours is left.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &fallback, nullptr);
  }
  if (options.new_session && ::setsid() < 0) {
    plan.error = errno;
    ::_exit(127);
  }
  // The child ends with us, even when we die by SIGKILL: a recorder must not record on for
  // nobody. The signal follows the thread that forks, which is why only the runtime's lasting
  // threads start children that outlive the call. If we are already gone, end now.
  if (options.parent_death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, options.parent_death_signal) != 0) {
      plan.error = errno;
      ::_exit(127);
    }
    if (::getppid() != plan.parent) ::_exit(127);
  }
  const int wanted[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
  for (int target = 0; target < 3; ++target) {
    int fd = wanted[target];
    if (fd < 0) continue;
    // dup2 onto itself would keep a close-on-exec flag.
    int rc = fd == target ? ::fcntl(fd, F_SETFD, 0) : ::dup2(fd, target);
    if (rc < 0) {
      plan.error = errno;
      ::_exit(127);
    }
  }
  // Libraries in this process open descriptors without close-on-exec (display connections,
  // sockets); none of them belongs to the child.
  ::close_range(STDERR_FILENO + 1, ~0U, 0);
  if (options.working_directory && ::chdir(options.working_directory->c_str()) != 0) {
    plan.error = errno;
    ::_exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  bool denied = false;
  int last = ENOENT;
  for (char* candidate : plan.candidates) {
    ::execve(candidate, plan.argv, plan.envp);
    last = errno;
    // As execvp: a folder without the program, or one we may not enter, means try the next.
    if (last == EACCES)
      denied = true;
    else if (last != ENOENT && last != ENOTDIR && last != ESTALE && last != ENODEV && last != ETIMEDOUT)
      break;
  }
  plan.error = denied && (last == ENOENT || last == ENOTDIR) ? EACCES : last;
  ::_exit(127);
}

}  // namespace

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

std::expected<pid_t, StartError> start_process(const std::string& program, const std::vector<std::string>& args,
                                               const StartOptions& options) {
  // The child would see each word cut at its first NUL: a different file or option than the one
  // asked for. Such a command line is refused instead.
  const auto has_nul = [](const std::string& word) { return word.find('\0') != std::string::npos; };
  if (has_nul(program) || std::any_of(args.begin(), args.end(), has_nul))
    return std::unexpected(StartError{0, "nul byte found in provided data"});
  if (program.empty()) return std::unexpected(StartError{ENOENT, os_error_text(ENOENT)});

  // The program is looked up on PATH, and the child inherits it: both want the login shell's.
  PathGate::instance().wait();

  auto argv = c_strings(args, &program);
  std::vector<char*> envp;
  if (options.environment) envp = c_strings(*options.environment);
  auto candidates = exec_candidates(program);

  ChildPlan plan{&options, argv.data(), options.environment ? envp.data() : environ, {}, ::getpid()};
  plan.candidates.reserve(candidates.size());
  for (auto& candidate : candidates) plan.candidates.push_back(candidate.data());

  // No handler of ours may run in the child while it shares our memory: every signal waits
  // until the child has exec'd or died (it resets the dispositions before unblocking them).
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pid_t pid = ::vfork();
  if (pid == 0) run_child(plan);
  int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

  if (pid < 0) return std::unexpected(StartError{fork_error, os_error_text(fork_error)});
  if (plan.error != 0) {
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(StartError{plan.error, os_error_text(plan.error)});
  }
  return pid;
}

std::expected<pid_t, std::string> spawn_program(const std::string& program, const std::vector<std::string>& args) {
  // SIGINT, as send_sigint: a recorder left by a crash still finishes its file.
  StartOptions options;
  options.parent_death_signal = SIGINT;
  auto pid = start_process(program, args, options);
  if (!pid) return std::unexpected(pid.error().text);
  if (!ChildRegistry::instance().adopt(*pid)) {
    // Without a handle the child could be neither stopped nor reaped; reap it if it is gone.
    ::waitpid(*pid, nullptr, WNOHANG);
  }
  return *pid;
}

}  // namespace voxquill_lib::process
