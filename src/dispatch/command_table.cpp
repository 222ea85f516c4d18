/*
 * Stores command bodies by name and runs them on the thread their mode asks for. run_command picks
 * the calling thread or an executor, and run_body then calls whichever kind of body the entry
 * holds.
 */
#include "dispatch/command_table.h"

#include <utility>

#include <asio/post.hpp>

#include "platform/desktop/app/app.h"

namespace voxquill_lib::dispatch {

void CommandTable::add(std::string name, RunMode mode, CommandBody body) {
  // Adding a name again replaces its entry, whichever kind it was.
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

void run_body(const CommandTable::Entry& entry, CommandCall call, Reply reply) {
  platform::desktop::call_guarded(std::move(reply), [&](Reply answer) {
    // An async body takes over both call and reply and may answer after this returns; the other
    // kind is answered right here.
    if (entry.async_body) return entry.async_body(std::move(call), std::move(answer));
    answer.answer(entry.body(call));
  });
}

}  // namespace

void run_command(const CommandTable::Entry& entry, CommandCall call, Reply reply) {
  // Without an application there is no executor to post to, so such a call runs inline whatever
  // its mode.
  if (entry.mode == RunMode::Sync || call.app == nullptr) {
    run_body(entry, std::move(call), std::move(reply));
    return;
  }
  auto executor = entry.mode == RunMode::Blocking ? call.app->blocking_executor() : call.app->task_executor();
  // The entry lives in the table for the life of the process; the task holds a copy of its body.
  asio::post(executor, [entry, call = std::move(call), reply = std::move(reply)]() mutable {
    run_body(entry, std::move(call), std::move(reply));
  });
}

}  // namespace voxquill_lib::dispatch
