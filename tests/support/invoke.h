/*
 * Turns a command that answers through a callback into a blocking call. The callback fulfils a
 * promise, and the caller waits on its future. An unknown name or a timeout records a test failure
 * and returns an error reply, so the calling test keeps running.
 */
#pragma once
// Runs one command through the command table the way the dispatcher does and waits for its answer.
#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "dispatch/command_table.h"

namespace voxquill_test {

inline voxquill_lib::dispatch::CommandReply invoke(const voxquill_lib::dispatch::CommandTable& table,
                                                   const std::string& name, voxquill_lib::dispatch::Json args,
                                                   platform::desktop::App* app,
                                                   std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto* entry = table.find(name);
  if (!entry) {
    ADD_FAILURE() << "no command " << name;
    return std::unexpected(voxquill_lib::dispatch::Json("not registered"));
  }
  // Shared with the callback, so an answer that comes after the timeout still finds a live
  // promise.
  auto promise = std::make_shared<std::promise<voxquill_lib::dispatch::CommandReply>>();
  auto answer = promise->get_future();
  voxquill_lib::dispatch::run_command(
      *entry, voxquill_lib::dispatch::CommandCall{name, std::move(args), "main", app},
      voxquill_lib::dispatch::Reply(
          name, [promise](voxquill_lib::dispatch::CommandReply reply) { promise->set_value(std::move(reply)); }));
  // Blocks the calling thread, so a command that needs this thread to make progress cannot answer
  // in time.
  if (answer.wait_for(timeout) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not answer within " << timeout.count() << " s";
    return std::unexpected(voxquill_lib::dispatch::Json("timeout"));
  }
  return answer.get();
}

}  // namespace voxquill_test
