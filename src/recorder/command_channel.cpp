/*
 * Carries commands from senders to one receiver through a queue under a mutex, with a condition
 * variable that wakes the receiver. Both ends share that state, which counts the live senders and
 * notes whether the receiver still exists, so each end can tell when the other has gone. A command
 * that needs an answer carries the promise from make_reply, and its sender blocks in wait_reply on
 * the matching future.
 */
#include "recorder/command_channel.h"

namespace voxquill_lib::recorder {

CommandChannel::Sender::Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  std::lock_guard lock(shared_->mutex);
  ++shared_->senders;
}

CommandChannel::Sender::~Sender() {
  // Moved-from senders, such as the temporary in make(), hold no state; their count went along
  // with the pointer.
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    --shared_->senders;
  }
  shared_->ready.notify_all();
}

std::expected<void, std::string> CommandChannel::Sender::send(RecorderCommand command) {
  {
    std::lock_guard lock(shared_->mutex);
    // Checked under the same lock as the push, so no command can slip in after the receiver's
    // destructor has emptied the queue.
    if (!shared_->receiver_alive) return std::unexpected(std::string("sending on a closed channel"));
    shared_->queue.push_back(std::move(command));
  }
  shared_->ready.notify_all();
  return {};
}

CommandChannel::Receiver::~Receiver() {
  if (!shared_) return;
  std::deque<RecorderCommand> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_alive = false;
    dropped.swap(shared_->queue);
  }
  // Destroying the unanswered replies outside the lock wakes their senders with an error.
}

std::optional<RecorderCommand> CommandChannel::Receiver::recv() {
  std::unique_lock lock(shared_->mutex);
  shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
  // The queue decides, not the sender count: commands left by senders already gone are still
  // handed out first.
  if (shared_->queue.empty()) return std::nullopt;
  RecorderCommand command = std::move(shared_->queue.front());
  shared_->queue.pop_front();
  return command;
}

std::pair<CommandChannel::Sender, CommandChannel::Receiver> CommandChannel::make() {
  auto shared = std::make_shared<Shared>();
  return {Sender(shared), Receiver(shared)};
}

std::pair<std::unique_ptr<std::promise<void>>, std::future<void>> make_reply() {
  auto promise = std::make_unique<std::promise<void>>();
  auto future = promise->get_future();
  return {std::move(promise), std::move(future)};
}

std::expected<void, std::string> wait_reply(std::future<void>& reply) {
  try {
    // get() uses the future up, so each reply can be waited on once.
    reply.get();
    return {};
  } catch (const std::future_error&) {
    return std::unexpected(std::string("receiving on a closed channel"));
  }
}

}  // namespace voxquill_lib::recorder
