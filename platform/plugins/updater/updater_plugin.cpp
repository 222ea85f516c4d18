/*
 * Answers an update check in two stages: the arguments are decoded in the handler itself, then the
 * fetch and the verification run as a blocking job that answers the reply. The manifest goes from
 * http_get through verify_signed_manifest to read_update, and nothing in it is used before its
 * signature has passed. The jobs share an immutable configuration and an atomic id counter.
 */
#include "platform/plugins/updater/updater_plugin.h"

#include <atomic>
#include <chrono>

#include "logging/log.h"
#include "logging/try.h"
#include "platform/plugins/updater/http_get.h"
#include "platform/plugins/updater/update_manifest.h"
#include "platform/system/blocking_call.h"
#include "platform/system/unavailable.h"

namespace platform::plugins {
namespace {

using desktop::CommandArgs;
using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;
using system::Result;

// 1 << 20 is 1,048,576 bytes, the size cap handed to http_get.
constexpr std::size_t manifest_limit = 1 << 20;

struct CheckOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{30000};
  std::string target = "linux-x86_64";
  bool allow_downgrades = false;
};

// Fields the caller leaves out keep the defaults of CheckOptions; the first bad argument ends
// decoding with an error.
Result<CheckOptions> decode_check(const CommandArgs& args) {
  CheckOptions options;
  const Json headers = TRY(args.optional_array("headers")).value_or(Json::array());
  for (const auto& pair : headers) {
    // Checked before the conversions below, which throw in nlohmann::json when an element is not a
    // string.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return std::unexpected("`headers` must be a list of [name, value] pairs");
    std::string name = pair[0], value = pair[1];
    // A line break would let a header smuggle another one in.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return std::unexpected("header " + name + " holds a line break");
    options.headers.emplace_back(std::move(name), std::move(value));
  }
  auto timeout = TRY(args.optional_i64("timeout"));
  if (timeout) {
    if (*timeout <= 0) return std::unexpected(std::string("`timeout` must be positive"));
    options.timeout = std::chrono::milliseconds(*timeout);
  }
  auto target = TRY(args.optional_string("target"));
  if (target) options.target = *target;
  options.allow_downgrades = TRY(args.optional_boolean("allowDowngrades")).value_or(false);
  return options;
}

Result<Json> check(const UpdaterConfig& config, const CheckOptions& options, std::uint64_t rid) {
  // Decoded before the request, so a bad configured key is reported without any network traffic.
  auto key = TRY(decode_update_key(config.public_key));
  auto response = http_get(config.endpoint, options.headers, options.timeout, manifest_limit);
  static auto log = logging::get("platform::plugins::updater");
  if (!response) {
    // Being offline is an ordinary state for a desktop program, so the caller gets null; other
    // fetch failures are errors.
    if (response.error().kind == HttpGetError::Kind::Offline) {
      log->info("No update: the update server cannot be reached ({})", response.error().message);
      return nullptr;
    }
    return std::unexpected("cannot fetch the update manifest: " + response.error().message);
  }
  // 204 counts as success but carries no body, so it must be handled before verification, which
  // would reject the empty text.
  if (response->status == 204) return nullptr;
  auto manifest = TRY(verify_signed_manifest(response->body, key));
  auto update = TRY(read_update(manifest, config.current_version, options.target, options.allow_downgrades));
  if (!update) return nullptr;
  log->info("Update {} available (running {})", update->version, config.current_version);
  // Absent date and notes are sent as explicit nulls, so the keys are present in each offer.
  return Json{{"rid", rid},
              {"currentVersion", config.current_version},
              {"version", update->version},
              {"date", update->date ? Json(*update->date) : Json(nullptr)},
              {"body", update->body ? Json(*update->body) : Json(nullptr)},
              {"rawJson", update->raw}};
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_updater_plugin(UpdaterConfig config) {
  auto plugin = std::make_unique<desktop::Plugin>("updater");
  // Held by shared pointer because a running job needs the configuration independently of the
  // handler that started it.
  auto shared = std::make_shared<const UpdaterConfig>(std::move(config));
  auto next_rid = std::make_shared<std::atomic<std::uint64_t>>(1);
  plugin->handle("check", [shared, next_rid](const PluginCall& call, Reply reply) {
    auto options = decode_check(CommandArgs(call.operation, call.args));
    if (!options) return reply.reject(options.error());
    // Each check with valid arguments takes an id, even if it then finds no update, so ids handed
    // out are distinct but may have gaps: 1, then 4.
    std::uint64_t rid = next_rid->fetch_add(1);
    // The reply is moved into the job, so the handler must not touch it afterwards.
    system::run_blocking(call, std::move(reply), [shared, options = std::move(*options), rid](Reply& reply) {
      system::answer(reply, check(*shared, options, rid));
    });
  });
  system::handle_unavailable(*plugin, {"download", "install", "download_and_install"});
  return plugin;
}

}  // namespace platform::plugins
