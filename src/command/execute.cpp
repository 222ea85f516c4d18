/*
 * Runs a program to its end and returns its exit code with both output streams as UTF-8 text.
 * Standard input is /dev/null and each output gets its own pipe; one poll loop drains both until
 * end of file, and only then is the child reaped. Fd owns the descriptors, so the early error
 * returns close whatever was already open.
 */
#include "command/execute.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "command/spawn.h"
#include "command/utf8_text.h"

namespace voxquill_lib::command {
namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  // The source is left at -1, so exactly one Fd closes the descriptor.
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::expected<std::pair<Fd, Fd>, std::string> make_pipe() {
  int fds[2];
  // fds[0] is the read end, fds[1] the write end. Close-on-exec keeps both out of programs started
  // elsewhere in the process.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace

std::expected<ProcessOutput, std::string> execute_program(const std::string& program,
                                                          const std::vector<std::string>& args) {
  Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_in.fd < 0) return std::unexpected(os_error_text(errno));
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  auto pid = start_process(program, args, {null_in.fd, out->second.fd, err->second.fd});
  // Our copies of the child's ends must go, or the reads below never see end of file.
  null_in.reset();
  out->second.reset();
  err->second.reset();
  // Checked only after the resets above, so the child's ends are closed on failure too.
  if (!pid) return std::unexpected(pid.error());

  std::string captured[2];
  pollfd fds[2] = {{out->first.fd, POLLIN, 0}, {err->first.fd, POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  // Both pipes are drained together: reading one to its end first could block forever once the
  // child fills the other and stops.
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // One read per ready pipe and round; poll reports whatever is left over again.
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        captured[i].append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open_count;
      }
    }
  }

  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(*pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return std::unexpected(os_error_text(errno));

  ProcessOutput output;
  // A child killed by a signal has no exit status, so code keeps its default.
  if (WIFEXITED(status)) output.code = WEXITSTATUS(status);
  // Decoding waits for the complete capture because a read can split a character: C3 ending one
  // read and A9 starting the next still give "é".
  output.stdout_text = decode_utf8_lossy(captured[0]);
  output.stderr_text = decode_utf8_lossy(captured[1]);
  return output;
}

}  // namespace voxquill_lib::command
