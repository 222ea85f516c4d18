#pragma once
// Runs a plugin operation's body on the application's blocking pool, so that file and network
// work never stalls the main thread; without an application (unit tests) it runs in place.
//
//   run_blocking(call, std::move(reply), [path](Reply& reply) { reply.resolve(read(path)); });
#include <memory>
#include <utility>

#include <asio/post.hpp>

#include "platform/desktop/app/application.h"
#include "platform/desktop/plugin_host/plugin.h"

namespace platform::system {

template <typename Fn>
void run_blocking(const desktop::PluginCall& call, desktop::Reply reply, Fn fn) {
  auto work = [fn = std::move(fn), reply = std::make_shared<desktop::Reply>(std::move(reply))]() mutable {
    fn(*reply);
  };
  if (call.app) {
    asio::post(call.app->blocking_executor(), std::move(work));
  } else {
    work();
  }
}

// What a plugin operation's body gives: a value, or the error the page receives (the argument
// errors of CommandArgs, or a message).
template <typename T>
using Result = std::expected<T, desktop::Json>;

// Answers a plugin operation with the value or the error of `result`.
template <typename T, typename E>
void answer(desktop::Reply& reply, std::expected<T, E> result) {
  if (!result) return reply.reject(desktop::Json(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    reply.resolve(nullptr);
  } else {
    reply.resolve(desktop::Json(std::move(*result)));
  }
}

}  // namespace platform::system
