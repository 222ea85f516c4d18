// A process for the tests to start and watch: sets up logging into a given folder, or installs
// the crash-log hook and fails in one of the ways the program can fail.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/crash_log.h"
#include "app/logging_setup.h"
#include "logging/fatal.h"
#include "logging/log.h"

namespace {

using logging::fatal;
using voxquill_lib::app::install_crash_log_hook;

// Returns the exit code: 2 when logging cannot be set up, otherwise 0 after four fixed records of
// INFO or higher and 200 from each of `threads` workers. The tests compare these texts and counts,
// so a change here needs one there.
int log_records(const char* dir, int threads) {
  if (auto ok = voxquill_lib::app::setup_logging(dir); !ok) {
    std::fprintf(stderr, "setup failed: %s\n", ok.error().c_str());
    return 2;
  }
  auto log = logging::get("voxquill_lib::recorder::commands");
  // These two levels must not reach the output, which the test checks by counting lines.
  log->debug("Enumerating recording devices");
  log->trace("Per-step inference detail");
  log->info("Starting recording");
  log->warn("Falling back to the default device");
  log->error("Stream failed: {}", "device vanished");
  logging::get("sonorel::engines::parakeet::model")->info("Model loaded");
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([t] {
      auto worker = logging::get("voxquill_lib::transcription");
      for (int i = 0; i < 200; ++i) worker->info("worker {} record {} {}", t, i, std::string(100, 'x'));
    });
  for (auto& th : pool) th.join();
  return 0;
}

// volatile on both levels makes the compiler read the pointer and carry out the store, instead of
// reasoning from the null value.
volatile int* volatile g_nowhere = nullptr;

[[gnu::noinline]] int recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  // Adding after the call keeps it from being a tail call that could become a loop, so each level
  // takes at least 512 more bytes of stack.
  return recurse(depth + 1) + pad[0];
}

void install_previous_hooks() {
  // A terminate handler must not return, hence the abort; the signal handler below does return.
  std::set_terminate([] {
    static const char text[] = "previous terminate hook ran\n";
    (void)!::write(2, text, sizeof text - 1);
    std::abort();
  });
  struct sigaction action {};
  action.sa_handler = [](int) {
    static const char text[] = "previous SIGSEGV handler ran\n";
    (void)!::write(2, text, sizeof text - 1);
  };
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, nullptr);
}

[[noreturn]] void fatal_here(std::string_view message) {
  auto here = std::source_location::current();
  std::printf("expected-location=%s:%u:%u\n", here.file_name(), here.line(), here.column());
  // abort is not sure to flush stdio, and the tests read the output through a pipe, so the line
  // could be lost without this.
  std::fflush(stdout);
  fatal(message, here);
}

void run_named(const char* name, void (*body)()) {
  // An exception that leaves `body` leaves the thread function too, which calls std::terminate on
  // that thread. A null name leaves the thread without one set.
  std::thread worker([name, body] {
    if (name != nullptr) pthread_setname_np(pthread_self(), name);
    body();
  });
  worker.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "log" && argc > 2) return log_records(argv[2], 0);
  if (mode == "log-many" && argc > 2) return log_records(argv[2], 8);
  if (mode == "fatal-before-install") fatal_here("too early");

  // Comes before the install, which has to find these handlers in order to chain to them.
  if (mode.starts_with("chain-")) install_previous_hooks();
  install_crash_log_hook();

  if (mode == "fatal" || mode == "chain-fatal") fatal_here("Recorder state lost");
  if (mode == "fatal-empty") fatal_here("");
  if (mode == "fatal-long") fatal_here(std::string(10'000, 'x') + "tail");
  if (mode == "segv" || mode == "chain-segv") *g_nowhere = 1;
  if (mode == "abort") std::abort();
  if (mode == "overflow") return recurse(0);
  if (mode == "throw-int-thread") run_named(nullptr, [] { throw 42; });
  if (mode == "throw-named-thread") run_named("audio-worker", [] { throw std::runtime_error("device vanished"); });
  if (mode == "fatal-named-thread") run_named("fn-key", [] { fatal("listener lost its tap"); });
  if (mode == "segv-unnamed-thread") run_named(nullptr, [] { *g_nowhere = 2; });
  std::fprintf(stderr, "unknown mode or the failure did not end the process: %s\n", std::string(mode).c_str());
  return 3;
}
