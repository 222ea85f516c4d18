/*
 * Starts a program once another process has ended, and reads the command line needed to start this
 * one again. run_after_exit opens a pidfd on the watched process, forks twice and returns while
 * the grandchild waits on that descriptor and then executes the program. The vector from
 * own_command_line has the form run_after_exit expects: program path first, then the arguments.
 */
#include "platform/system/relaunch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::system {

std::expected<void, std::string> run_after_exit(pid_t watched, const std::vector<std::string>& argv,
                                                int give_up_seconds) {
  if (argv.empty()) return std::unexpected(std::string("nothing to run"));
  // Everything the child needs is prepared before fork: after it only system calls are safe in
  // a process with other threads.
  std::vector<char*> args;
  // These pointers borrow from `argv`; the forked child has its own copy of that memory.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Opened before the fork, the descriptor stays tied to this very process, even if its number is
  // reused later.
  int watch = static_cast<int>(::syscall(SYS_pidfd_open, watched, 0));
  if (watch < 0) return std::unexpected(std::string("cannot watch process: ") + std::strerror(errno));

  pid_t middle = ::fork();
  if (middle < 0) {
    // Saved first, since close may overwrite errno.
    int error = errno;
    ::close(watch);
    return std::unexpected(std::string("cannot start the relaunch waiter: ") + std::strerror(error));
  }
  if (middle == 0) {
    // Double fork: the waiter is adopted by init and never becomes our zombie.
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    // With the descriptor at 3, one close_range from 4 upwards drops all the others, including its
    // old number.
    if (watch != 3) {
      ::dup2(watch, 3);
    }
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    pollfd fd{3, POLLIN, 0};
    // A pidfd turns readable when its process ends. A timeout returns 0, which also leaves the
    // loop, so the program is executed either way.
    while (::poll(&fd, 1, give_up_seconds * 1000) < 0 && errno == EINTR) {
    }
    ::close(3);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(watch);
  int status = 0;
  // Reaps the middle process, which exits right after its own fork, so this does not last until
  // `watched` ends.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

std::expected<std::vector<std::string>, std::string> own_command_line() {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::unexpected(std::string("cannot find the running program: ") + std::strerror(errno));
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> argv{std::string(exe, static_cast<std::size_t>(n))};
  std::size_t start = raw.find('\0');  // skip argv[0]: the resolved path replaces it
  // Each argument ends in a NUL. For "app\0-x\0", start is 3 and end is 6, which gives "-x"; then
  // start + 1 equals the size of 7 and the loop stops. Empty arguments are kept.
  while (start != std::string::npos && start + 1 < raw.size()) {
    std::size_t end = raw.find('\0', start + 1);
    argv.push_back(raw.substr(start + 1, end - start - 1));
    start = end;
  }
  return argv;
}

}  // namespace platform::system
