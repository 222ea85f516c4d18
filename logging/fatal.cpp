/*
 * Reports an unrecoverable error and ends the process: an installed handler gets the message
 * first, and standard error and abort() follow if there is none or it returns.
 */
#include "logging/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace logging {
namespace {

void report_on_stderr(std::string_view message, std::source_location where) {
  std::string line = "fatal error at ";
  line += where.file_name();
  line += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + ": ";
  line += message;
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    // write() may take just part of the line, so the loop goes on with the rest.
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::atomic<FatalHandler> g_handler{nullptr};

}  // namespace

FatalHandler set_fatal_handler(FatalHandler handler) {
  // The swap is atomic, so a concurrent fatal() sees either the old handler or the new one.
  return g_handler.exchange(handler);
}

void fatal(std::string_view message, std::source_location where) {
  if (FatalHandler handler = g_handler.load()) handler(message, where);
  report_on_stderr(message, where);
  std::abort();
}

}  // namespace logging
