/*
 * Keeps a map from process id to pidfd, shared under mutex_ between callers and one reaper thread.
 * adopt adds a child and writes to an eventfd, because the thread may be blocked in poll on a set
 * that lacks it. When a pidfd reports an exit, the thread reaps the child and erases its entry,
 * which closes the descriptor. send looks up and signals under the same lock, so that cannot
 * happen halfway through.
 */
#include "process/child_registry.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

// glibc 2.36's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace voxquill_lib::process {

ChildRegistry& ChildRegistry::instance() {
  // Never destroyed: the reaper thread runs for the life of the process.
  static auto* registry = new ChildRegistry;
  return *registry;
}

ChildRegistry::ChildRegistry() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  reaper_ = std::thread([this] { reap_loop(); });
}

ChildRegistry::~ChildRegistry() {
  if (reaper_.joinable()) reaper_.detach();
}

void ChildRegistry::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_.get(), &one, sizeof one);
}

bool ChildRegistry::adopt(pid_t pid) {
  UniqueFd fd(::pidfd_open(pid, 0));
  if (!fd) return false;
  ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
  {
    std::lock_guard lock(mutex_);
    children_[pid] = std::move(fd);
  }
  wake();
  return true;
}

bool ChildRegistry::tracks(pid_t pid) {
  std::lock_guard lock(mutex_);
  return children_.contains(pid);
}

std::expected<void, ChildRegistry::SignalFailure> ChildRegistry::send(pid_t pid, int signal) {
  std::lock_guard lock(mutex_);
  auto it = children_.find(pid);
  if (it == children_.end()) return std::unexpected(SignalFailure{SignalError::NotOurs});
  // A child that exited but is not reaped yet is no longer running; signalling it would
  // report a success that stopped nothing.
  siginfo_t info{};
  // WNOWAIT only looks: the child stays reapable, and reap_loop still collects it.
  if (::waitid(P_PIDFD, static_cast<id_t>(it->second.get()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid != 0)
    return std::unexpected(SignalFailure{SignalError::Exited});
  if (::pidfd_send_signal(it->second.get(), signal, nullptr, 0) != 0)
    return std::unexpected(SignalFailure{SignalError::Failed, errno});
  return {};
}

void ChildRegistry::reap_loop() {
  for (;;) {
    std::vector<pollfd> fds{{wake_fd_.get(), POLLIN, 0}};
    // Slot 0 is a placeholder for the eventfd, so fds[i] and pids[i] name the same child.
    std::vector<pid_t> pids{0};
    {
      std::lock_guard lock(mutex_);
      for (const auto& [pid, fd] : children_) {
        fds.push_back({fd.get(), POLLIN, 0});
        pids.push_back(pid);
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      // Resets the counter to zero; otherwise poll would return at once on every pass.
      [[maybe_unused]] auto n = ::read(wake_fd_.get(), &count, sizeof count);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      // Reaping frees the id for reuse, so one lock spans both steps: adopt cannot store a new
      // child under that id before the old entry is erased.
      std::lock_guard lock(mutex_);
      siginfo_t info{};
      ::waitid(P_PIDFD, static_cast<id_t>(fds[i].fd), &info, WEXITED | WNOHANG);
      children_.erase(pids[i]);
    }
  }
}

}  // namespace voxquill_lib::process
