/*
 * Stores command bodies by name and runs them where their mode says, with a Responder that carries
 * the answer back. Ownership of the Responder moves along with the call, and whoever holds it last
 * must answer; if it is destroyed unanswered, it sends an error itself, so the caller is not left
 * waiting.
 */
#include "lib/command_table.h"

#include <exception>
#include <utility>

#include <asio/post.hpp>

#include "desktop/app.h"

namespace voxquill_lib {

Responder::Responder(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

// The source's sink is emptied explicitly, so its destructor does not send a second answer.
Responder::Responder(Responder&& other) noexcept
    : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The command held until now is answered before its sink is overwritten, or its caller would
    // never hear back.
    if (sink_) answer(std::unexpected(Json("command `" + command_ + "` ended without an answer")));
    command_ = std::move(other.command_);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) answer(std::unexpected(Json("command `" + command_ + "` ended without an answer")));
}

void Responder::answer(CommandReply reply) {
  // The sink is taken out before it is called, so a second answer does nothing.
  auto sink = std::exchange(sink_, nullptr);
  if (sink) sink(std::move(reply));
}

void CommandTable::add(std::string name, RunMode mode, CommandBody body) {
  // Adding a name again replaces the earlier entry, including one made by add_async.
  entries_[std::move(name)] = Entry{mode, std::move(body), nullptr};
}

void CommandTable::add_async(std::string name, AsyncCommandBody body) {
  entries_[std::move(name)] = Entry{RunMode::Task, nullptr, std::move(body)};
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

namespace {

void run_now(const CommandTable::Entry& entry, CommandCall call, Responder responder) {
  try {
    if (entry.async_body) {
      entry.async_body(std::move(call), std::move(responder));
      return;
    }
    // If the sink itself throws, it has already been taken out, so the answer in the handlers
    // below has no effect.
    responder.answer(entry.body(call));
  } catch (const std::exception& e) {
    responder.answer(std::unexpected(Json(std::string(e.what()))));
  } catch (...) {
    responder.answer(std::unexpected(Json("command failed with an unknown error")));
  }
}

}  // namespace

void run_command(const CommandTable::Entry& entry, CommandCall call, Responder responder) {
  // Without an app there are no executors to post to, so the command runs on the calling thread
  // whatever its mode.
  if (entry.mode == RunMode::Sync || call.app == nullptr) {
    run_now(entry, std::move(call), std::move(responder));
    return;
  }
  auto executor = entry.mode == RunMode::Blocking ? call.app->blocking_executor() : call.app->task_executor();
  // The entry lives in the table for the life of the process; the task holds a copy of its body.
  asio::post(executor, [entry, call = std::move(call), responder = std::move(responder)]() mutable {
    run_now(entry, std::move(call), std::move(responder));
  });
}

}  // namespace voxquill_lib
