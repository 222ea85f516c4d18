#pragma once
// The children that spawn_command started and that have not exited yet. send_sigint signals
// only these: the interface stops the recorder process it started, and a process id coming from
// outside can never reach any other process of the user.
//
// Each child is held by a pidfd, so a signal can never hit a later process that reused the id;
// a background thread reaps children as they exit, so none is left as a zombie.
#include <sys/types.h>

#include <condition_variable>
#include <expected>
#include <map>
#include <mutex>
#include <thread>

#include "platform/system/unique_fd.h"

namespace voxquill_lib::process {

using platform::system::UniqueFd;

class ChildRegistry {
 public:
  static ChildRegistry& instance();

  // Takes over a child just started by this process. False when the child cannot be tracked
  // (it is then reaped right away if it has already exited, and cannot be signalled).
  bool adopt(pid_t pid);

  enum class SignalError { NotOurs, Exited, Failed };
  struct SignalFailure {
    SignalError kind;
    int error = 0;  // errno for Failed
  };
  // Sends `signal` to `pid` when it is one of ours and still running.
  std::expected<void, SignalFailure> send(pid_t pid, int signal);

  // Whether `pid` is a tracked child that has not been reaped yet.
  bool tracks(pid_t pid);

  ~ChildRegistry();

 private:
  ChildRegistry();
  void reap_loop();
  void wake();

  std::mutex mutex_;
  std::map<pid_t, UniqueFd> children_;  // pid → pidfd
  UniqueFd wake_fd_;
  std::thread reaper_;
};

}  // namespace voxquill_lib::process
