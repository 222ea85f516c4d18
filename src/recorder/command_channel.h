#pragma once
// The audio worker's command channel: unbounded, many senders, one receiver. Start and Stop
// carry a one-shot reply that the sender waits on; the worker answers after it has set the
// recording flag. When the receiver goes away, queued commands are dropped with their replies
// (their senders' waits fail) and later sends fail.
#include <condition_variable>
#include <deque>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace voxquill_lib::recorder {

struct RecorderCommand {
  enum class Kind { Start, Stop, Shutdown };
  Kind kind = Kind::Shutdown;
  std::unique_ptr<std::promise<void>> reply;  // Start and Stop only
};

class CommandChannel {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<RecorderCommand> queue;
    bool receiver_alive = true;
    std::size_t senders = 0;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> shared);
    Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
    Sender& operator=(Sender&&) = delete;
    Sender(const Sender&) = delete;
    ~Sender();
    // Fails with "sending on a closed channel" once the receiver is gone.
    std::expected<void, std::string> send(RecorderCommand command);

   private:
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Receiver(Receiver&& other) noexcept : shared_(std::move(other.shared_)) {}
    Receiver& operator=(Receiver&&) = delete;
    Receiver(const Receiver&) = delete;
    ~Receiver();
    // The next command; absent once every sender is gone and the queue is empty.
    std::optional<RecorderCommand> recv();

   private:
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> make();
};

// A reply channel and the wait on it. The wait fails with "receiving on a closed channel" when
// the reply was dropped unanswered.
std::pair<std::unique_ptr<std::promise<void>>, std::future<void>> make_reply();
std::expected<void, std::string> wait_reply(std::future<void>& reply);

}  // namespace voxquill_lib::recorder
