#pragma once
// fatal(): how the program gives up. It never returns and nothing is unwound.
//
//   if (!thread_started) logging::fatal("failed to spawn thread");
//
// Until the application installs its crash-log hook (set_fatal_handler), a failure prints
// "fatal error at <file>:<line>:<column>: <message>" to standard error and aborts.
#include <source_location>
#include <string_view>

namespace logging {

// Must not return; the crash-log hook writes its entry and aborts.
using FatalHandler = void (*)(std::string_view message, std::source_location where);

[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

// Installs the handler every later fatal() goes through; returns the one it replaced.
FatalHandler set_fatal_handler(FatalHandler handler);

}  // namespace logging
