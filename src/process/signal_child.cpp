#include "process/signal_child.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "process/child_registry.h"

namespace voxquill_lib::process {
namespace {

// The largest id a process can have; larger values would turn negative in the conversion to
// pid_t, and kill() takes negative ids as process groups (-1: every process we may signal).
constexpr std::uint32_t kMaxPid = 2147483647;

std::string errno_text(int error) {
  const char* name = strerrorname_np(error);
  const char* description = strerrordesc_np(error);
  return fmt::format("{}: {}", name ? name : "E?", description ? description : "unknown error");
}

}  // namespace

SignalOutcome signal_own_child(std::uint32_t pid, int signal, std::string_view signal_name) {
  if (pid == 0 || pid > kMaxPid) return {false, fmt::format("Invalid process id {}: {} not sent", pid, signal_name)};
  const auto id = static_cast<pid_t>(pid);

  auto sent = ChildRegistry::instance().send(id, signal);
  if (sent) return {true, fmt::format("{} sent to process {}", signal_name, pid)};

  const auto failed = [&](int error, std::string_view note = {}) {
    return SignalOutcome{
        false, fmt::format("Failed to send {} to process {}: {}{}", signal_name, pid, errno_text(error), note)};
  };
  using Kind = ChildRegistry::SignalError;
  switch (sent.error().kind) {
    case Kind::Failed:
      return failed(sent.error().error);
    case Kind::Exited:
      return failed(ESRCH);
    case Kind::NotOurs:
      break;
  }
  // Not a child we started: say whether it exists at all (signal 0 probes without signalling),
  // and refuse either way.
  if (::kill(id, 0) != 0 && errno == ESRCH) return failed(ESRCH);
  return failed(EPERM, " (not a process started by this application)");
}

}  // namespace voxquill_lib::process
