#pragma once
// The crash log: every fatal failure of the process leaves an entry behind.
//
// install_crash_log_hook() sets it up once, early at start-up, on the main thread: a terminate
// handler (uncaught exceptions) and handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on
// an alternate stack, and becomes the handler of logging::fatal(). For each failure the hook
//
//   1. writes "[panic] thread={} location={} message={}" and a backtrace to standard error;
//   2. appends "[{seconds since the epoch}] thread={} location={} message={}", the backtrace and
//      a line "-----" to voxquill-crash.log in the temporary folder (write errors are ignored);
//   3. runs the handler that was installed before it;
//   4. aborts: nothing is unwound and the process never goes on.
//
// The thread is "main" on the main thread, the thread's name when it was given one, otherwise
// "unnamed thread". A failure without text reads "Unknown panic payload".
//
// The crash log lives in a folder every user can write to, so it is opened without following a
// symbolic link, created with mode 0600, and left alone when it belongs to someone else.
#include <filesystem>
#include <string_view>

namespace voxquill_lib::app {

void install_crash_log_hook();

// <temporary folder>/voxquill-crash.log, as fixed when the hook was installed.
std::filesystem::path crash_log_path();

}  // namespace voxquill_lib::app
