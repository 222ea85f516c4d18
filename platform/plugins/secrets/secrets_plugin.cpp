/*
 * Answers the page's get, set and delete calls by checking arguments at once and doing the store
 * work elsewhere. A handler rejects a bad argument itself, then hands its reply and copies of the
 * strings to off_main, which runs the rest on the blocking pool. Each piece of work makes its own
 * CredentialStore, so the handlers share no state, and it answers through the reply it carries.
 */
#include "platform/plugins/secrets/secrets_plugin.h"

#include <asio/post.hpp>

#include "logging/log.h"
#include "platform/desktop/app/application.h"
#include "platform/secrets/credential_store.h"

namespace platform::plugins {
namespace {

using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;
using secrets::CredentialStore;
using secrets::SecretError;

// The general name is set first and replaced for two kinds, so a kind not tested here is reported
// as SecretStoreFailed.
Json error_json(const SecretError& error) {
  const char* name = "SecretStoreFailed";
  if (error.kind == SecretError::Kind::Unavailable) name = "SecretServiceUnavailable";
  if (error.kind == SecretError::Kind::UnknownKey) name = "UnknownKey";
  return Json{{"name", name}, {"message", error.message}};
}

// The credential store blocks on the bus: run it on the blocking pool, never on the main
// thread. Without an application (unit tests) it runs in place.
template <typename Fn>
void off_main(const PluginCall& call, Reply reply, Fn fn) {
  // The work owns the reply, since the handler can return before the pool runs it. It is mutable
  // because fn may change what it captured, as the one in set does.
  auto work = [fn = std::move(fn), reply = std::make_shared<Reply>(std::move(reply))]() mutable { fn(*reply); };
  if (call.app) {
    asio::post(call.app->blocking_executor(), std::move(work));
  } else {
    work();
  }
}

// The interface tells a bad argument from a store failure by the error's name. A secret's
// value is left out of the message whatever its type.
std::expected<std::string, Json> string_arg(const PluginCall& call, const char* name, bool secret = false) {
  desktop::CommandArgs args(call.operation, call.args);
  auto value = args.string(name);
  if (value) return std::move(*value);
  // A secret that is present but not a string, say 123, gets this fixed text in place of the error
  // from args.string. A missing one has no value to repeat, so the usual error serves.
  Json message = secret && call.args.contains(name) ? args.error(name, "invalid type, expected a string")
                                                    : std::move(value).error();
  return std::unexpected(Json{{"name", "InvalidArgument"}, {"message", std::move(message)}});
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_secrets_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("secrets");
  plugin->handle("get", [](const PluginCall& call, Reply reply) {
    auto key = string_arg(call, "key");
    if (!key) return reply.reject(key.error());
    off_main(call, std::move(reply), [key = *key](Reply& reply) {
      auto value = CredentialStore().get(key);
      if (!value) return reply.reject(error_json(value.error()));
      // Two levels: value tells whether the lookup worked, *value whether it found a stored
      // secret.
      reply.resolve(*value ? Json(**value) : Json(nullptr));
    });
  });
  plugin->handle("set", [](const PluginCall& call, Reply reply) {
    auto key = string_arg(call, "key");
    if (!key) return reply.reject(key.error());
    auto value = string_arg(call, "value", /*secret=*/true);
    if (!value) return reply.reject(value.error());
    off_main(call, std::move(reply), [key = *key, value = *value](Reply& reply) mutable {
      auto stored = CredentialStore().set(key, value);
      std::fill(value.begin(), value.end(), '\0');
      if (!stored) return reply.reject(error_json(stored.error()));
      logging::get("platform::plugins::secrets")->info("Stored API key {}", key);
      reply.resolve(nullptr);
    });
  });
  plugin->handle("delete", [](const PluginCall& call, Reply reply) {
    auto key = string_arg(call, "key");
    if (!key) return reply.reject(key.error());
    off_main(call, std::move(reply), [key = *key](Reply& reply) {
      auto removed = CredentialStore().remove(key);
      if (!removed) return reply.reject(error_json(removed.error()));
      reply.resolve(nullptr);
    });
  });
  return plugin;
}

}  // namespace platform::plugins
