#include "app/crash_log.h"

#define BOOST_STACKTRACE_LINK
#define BOOST_STACKTRACE_DYN_LINK
#include <boost/stacktrace.hpp>

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/app_paths.h"
#include "logging/fatal.h"

// Everything reachable from a signal handler below uses only async-signal-safe calls and fixed
// buffers: no allocation, no locks, no stdio.

namespace voxquill_lib::app {
namespace {

constexpr std::array fatal_signals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::string_view unknown_location = "<unknown>:0:0";
constexpr std::string_view no_payload = "Unknown panic payload";

std::atomic<bool> g_installed{false};
char g_crash_log_path[PATH_MAX] = {};
char g_process_name[16] = {};  // what an unnamed thread inherits; compared, never shown
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[NSIG] = {};
// The last thread that wrote its report; abort() in that thread raises SIGABRT, which must
// not report the same failure twice.
std::atomic<pid_t> g_reported_tid{0};
alignas(16) char g_alt_stack[64 * 1024];

// A line assembled in place; text that does not fit is cut.
class Line {
 public:
  Line& add(std::string_view text) {
    std::size_t n = text.size() < room() ? text.size() : room();
    std::memcpy(data_ + size_, text.data(), n);
    size_ += n;
    return *this;
  }
  Line& add_dec(std::uint64_t value) {
    char digits[20];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    while (n > 0 && room() > 0) data_[size_++] = digits[--n];
    return *this;
  }
  Line& add_hex(std::uintptr_t value) {
    char digits[16];
    int n = 0;
    do digits[n++] = "0123456789abcdef"[value & 0xf];
    while ((value >>= 4) != 0);
    add("0x");
    while (n > 0 && room() > 0) data_[size_++] = digits[--n];
    return *this;
  }
  // Ends the line even when the text filled it.
  Line& end() {
    if (room() == 0) --size_;
    data_[size_++] = '\n';
    return *this;
  }
  std::string_view view() const { return {data_, size_}; }

 private:
  std::size_t room() const { return sizeof(data_) - size_; }
  char data_[4096];
  std::size_t size_ = 0;
};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::uint64_t seconds_since_epoch() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec);
}

// Every Linux thread has a name: one never named inherits the process name, so that counts as
// no name. The main thread carries the process name too and is called "main".
std::string_view thread_label(char (&buffer)[16]) {
  if (::gettid() == ::getpid()) return "main";
  std::memset(buffer, 0, sizeof buffer);
  if (::prctl(PR_GET_NAME, buffer, 0, 0, 0) != 0 || buffer[0] == '\0' ||
      std::strncmp(buffer, g_process_name, sizeof buffer) == 0)
    return "unnamed thread";
  return std::string_view(buffer, ::strnlen(buffer, sizeof buffer));
}

// The crash log sits in a shared folder: a planted symbolic link is not followed and a file
// owned by anyone else is not written.
int open_crash_log() {
  if (g_crash_log_path[0] == '\0') return -1;
  int fd = ::open(g_crash_log_path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Failure {
  std::string_view thread;
  std::string_view location;
  std::string_view message;
};

// Messages longer than this are cut, the same way on both outputs.
constexpr std::size_t max_message = 2048;

// Writes the report; `write_backtrace(fd)` writes the backtrace text ending in a line feed.
template <class WriteBacktrace>
void report(const Failure& failure, WriteBacktrace&& write_backtrace) {
  const std::string_view message = failure.message.substr(0, max_message);
  Line panic;
  panic.add("[panic] thread=").add(failure.thread).add(" location=").add(failure.location);
  panic.add(" message=").add(message).end();
  write_all(STDERR_FILENO, panic.view());
  write_backtrace(STDERR_FILENO);

  int fd = open_crash_log();
  if (fd < 0) return;
  Line entry;
  entry.add("[").add_dec(seconds_since_epoch()).add("] thread=").add(failure.thread);
  entry.add(" location=").add(failure.location).add(" message=").add(message).end();
  write_all(fd, entry.view());
  write_backtrace(fd);
  write_all(fd, "-----\n");
  ::close(fd);
}

void write_raw_backtrace(int fd) {
  void* frames[128];
  int n = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, n, fd);
}

[[noreturn]] void die() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGABRT, &dfl, nullptr);
  sigset_t abort_only;
  sigemptyset(&abort_only);
  sigaddset(&abort_only, SIGABRT);
  ::pthread_sigmask(SIG_UNBLOCK, &abort_only, nullptr);
  ::raise(SIGABRT);
  ::_exit(128 + SIGABRT);
}

// Outside signal handlers: a symbolised backtrace with source lines when it can be had.
[[noreturn]] void report_and_end(std::string_view message, std::string_view location, bool chain_terminate) {
  g_reported_tid.store(::gettid());
  std::string trace;
  try {
    trace = boost::stacktrace::to_string(boost::stacktrace::stacktrace(2, 128));
    while (!trace.empty() && trace.back() == '\n') trace.pop_back();
    trace.push_back('\n');
  } catch (...) {
    trace.clear();
  }
  char name[16];
  Failure failure{thread_label(name), location, message.empty() ? no_payload : message};
  auto write_trace = [&](int fd) {
    if (trace.empty())
      write_raw_backtrace(fd);
    else
      write_all(fd, trace);
  };
  if (g_installed.load()) {
    report(failure, write_trace);
  } else {
    // Before the hook exists a failure gets the plain report on standard error only.
    Line line;
    line.add("fatal error at ").add(location).add(": ").add(failure.message).end();
    write_all(STDERR_FILENO, line.view());
  }
  if (chain_terminate && g_previous_terminate != nullptr) g_previous_terminate();
  die();
}

std::string_view signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  if (g_reported_tid.load() != ::gettid()) {
    g_reported_tid.store(::gettid());
    Line message;
    message.add("fatal signal ").add(signal_name(sig));
    if (sig != SIGABRT && info != nullptr)
      message.add(" at address ").add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    char name[16];
    report(Failure{thread_label(name), unknown_location, message.view()}, write_raw_backtrace);
  }
  const struct sigaction& previous = g_previous_actions[sig];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(sig);
  }
  die();
}

void on_terminate() {
  std::string message;
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (const std::string& text) {
      message = text;
    } catch (const char* text) {
      if (text != nullptr) message = text;
    } catch (...) {
    }
  }
  report_and_end(message, unknown_location, true);
}

void read_process_name() {
  int fd = ::open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = ::read(fd, g_process_name, sizeof g_process_name - 1);
    ::close(fd);
    if (n > 0 && g_process_name[n - 1] == '\n') g_process_name[n - 1] = '\0';
    if (n > 0) return;
  }
  ::prctl(PR_GET_NAME, g_process_name, 0, 0, 0);
}

[[noreturn]] void on_fatal(std::string_view message, std::source_location where) {
  Line location;
  location.add(where.file_name()).add(":").add_dec(where.line()).add(":").add_dec(where.column());
  // The runtime's own terminate handler would only add "terminate called without an active
  // exception"; a handler someone else installed before us still gets its turn.
  bool chain = g_previous_terminate != nullptr && g_previous_terminate != __gnu_cxx::__verbose_terminate_handler;
  report_and_end(message, location.view(), chain);
}

}  // namespace

std::filesystem::path crash_log_path() {
  if (g_crash_log_path[0] != '\0') return g_crash_log_path;
  return temp_dir() / "voxquill-crash.log";
}

void install_crash_log_hook() {
  if (g_installed.exchange(true)) return;

  std::string path = (temp_dir() / "voxquill-crash.log").string();
  if (path.size() < sizeof g_crash_log_path) std::memcpy(g_crash_log_path, path.c_str(), path.size() + 1);
  read_process_name();

  // backtrace() loads its unwinder on first use, which is not safe inside a signal handler.
  void* warm_up[4];
  ::backtrace(warm_up, 4);

  // A stack overflow leaves no stack to report on; the main thread gets a spare one.
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&alt, nullptr);

  logging::set_fatal_handler(on_fatal);
  g_previous_terminate = std::set_terminate(on_terminate);
  if (g_previous_terminate == on_terminate) g_previous_terminate = nullptr;

  for (int sig : fatal_signals) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, &g_previous_actions[sig]);
  }
}

}  // namespace voxquill_lib::app
