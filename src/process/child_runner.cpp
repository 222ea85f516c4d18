#include "process/child_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system/unique_fd.h"

// glibc 2.36's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace voxquill_lib::process {

using platform::system::UniqueFd;
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  UniqueFd read, write;
};

std::expected<Pipe, StartError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(StartError{errno, os_error_text(errno)});
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::expected<UniqueFd, StartError> open_null(int flags) {
  UniqueFd fd(::open("/dev/null", flags | O_CLOEXEC));
  if (!fd) return std::unexpected(StartError{errno, os_error_text(errno)});
  return fd;
}

struct Stream {
  UniqueFd fd;
  std::string* text;
  std::size_t cap;
};

// Reads what is there; false at end of file or on a read error.
bool read_some(Stream& stream) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(stream.fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    std::size_t room = stream.cap - std::min(stream.cap, stream.text->size());
    stream.text->append(buffer, std::min(room, static_cast<std::size_t>(n)));
    return true;
  }
}

void record_status(int status, RunResult& result) {
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// True once the child has been reaped (by us, or by someone else when SIGCHLD is ignored).
bool reap_if_exited(pid_t pid, RunResult& result) {
  int status = 0;
  pid_t waited = ::waitpid(pid, &status, WNOHANG);
  if (waited == pid) {
    record_status(status, result);
    return true;
  }
  return waited < 0 && errno == ECHILD;
}

}  // namespace

std::expected<RunResult, StartError> run_process(const std::string& program, const std::vector<std::string>& args,
                                                 const RunOptions& options) {
  auto null_in = open_null(O_RDONLY);
  if (!null_in) return std::unexpected(null_in.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  std::optional<Pipe> err;
  UniqueFd null_err;
  if (options.capture_stderr) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    err = std::move(*made);
  } else {
    auto opened = open_null(O_WRONLY);
    if (!opened) return std::unexpected(opened.error());
    null_err = std::move(*opened);
  }

  StartOptions start{null_in->get(),      out->write.get(),          err ? err->write.get() : null_err.get(),
                     options.environment, options.working_directory, options.new_session};
  auto pid = start_process(program, args, start);
  // Our copies of the child's ends must go, or the reads below never see end of file.
  null_in->reset();
  out->write.reset();
  if (err) err->write.reset();
  null_err.reset();
  if (!pid) return std::unexpected(pid.error());

  RunResult result;
  std::vector<Stream> streams;
  streams.push_back({std::move(out->read), &result.stdout_bytes, options.stdout_cap});
  if (err) streams.push_back({std::move(err->read), &result.stderr_bytes, options.stderr_cap});

  // A pidfd turns the child's exit into one more thing to poll for, so a deadline or an exit is
  // noticed while the pipes stay quiet.
  const bool watch_exit = options.time_limit || options.stop_reading_at_exit;
  UniqueFd pidfd(watch_exit ? ::pidfd_open(*pid, 0) : -1);
  if (pidfd) ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  const auto deadline = options.time_limit ? Clock::now() + *options.time_limit : Clock::time_point::max();

  bool reaped = false;
  std::size_t open_streams = streams.size();
  for (;;) {
    // With a time limit the child is watched to its end even after it closed its output.
    if (open_streams == 0 && (reaped || !options.time_limit)) break;
    int timeout = -1;
    if (options.time_limit) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        result.timed_out = !reaped;
        break;
      }
      timeout = static_cast<int>(std::min<long long>(left, 1000));
    }
    // Without a pidfd the exit is looked for on a short tick instead.
    if (watch_exit && !pidfd && !reaped) timeout = timeout < 0 ? 20 : std::min(timeout, 20);

    std::vector<pollfd> fds;  // closed streams keep their place with -1, which poll skips
    for (auto& stream : streams) fds.push_back({stream.fd.get(), POLLIN, 0});
    if (pidfd && !reaped) fds.push_back({pidfd.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

    if (watch_exit && !reaped) reaped = reap_if_exited(*pid, result);
    if (reaped && options.stop_reading_at_exit) {
      // Take what is already written without waiting for more.
      for (auto& stream : streams) {
        while (stream.fd) {
          pollfd now{stream.fd.get(), POLLIN, 0};
          if (::poll(&now, 1, 0) <= 0 || !read_some(stream)) stream.fd.reset();
        }
      }
      break;
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (!streams[i].fd || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!read_some(streams[i])) {
        streams[i].fd.reset();
        --open_streams;
      }
    }
  }
  streams.clear();

  if (result.timed_out && !reaped) {
    ::kill(options.new_session ? -*pid : *pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    return result;
  }
  if (!reaped) {
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(*pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) return std::unexpected(StartError{errno, os_error_text(errno)});
    record_status(status, result);
  }
  return result;
}

}  // namespace voxquill_lib::process
