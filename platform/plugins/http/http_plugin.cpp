/*
 * Gives pages a fetch split into steps that are joined by a resource id. The fetch call checks the
 * description and stores a request in the resource table, fetch_send runs it on the blocking
 * executor and answers with the head, and fetch_read_body is then called repeatedly until the body
 * ends. Cancelling closes the resource at any point. The handlers keep no state of their own
 * beyond the shared table and the executor.
 */
#include "platform/plugins/http/http_plugin.h"

#include <asio/post.hpp>

#include "platform/plugins/http/fetch_request.h"
#include "platform/plugins/resources/resources_plugin.h"

namespace platform::plugins {
namespace {

using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;

constexpr long default_redirects = 20;  // what browsers allow

// The page's description of a request, checked field by field.
std::expected<http::Request, std::string> decode_client_config(const Json& args) {
  auto config = args.find("clientConfig");
  if (config == args.end() || !config->is_object()) return std::unexpected("fetch needs a `clientConfig` object");
  http::Request request;
  auto url = config->find("url");
  if (url == config->end() || !url->is_string()) return std::unexpected("fetch needs a `url` string");
  request.url = url->get<std::string>();
  // Null counts as absent for the optional fields, which then keep their defaults.
  if (auto method = config->find("method"); method != config->end() && !method->is_null()) {
    if (!method->is_string()) return std::unexpected("`method` must be a string");
    request.method = method->get<std::string>();
    // Turns "post" into "POST". The cast to unsigned char is needed because toupper is undefined
    // for the negative values a plain char can hold.
    for (auto& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (auto headers = config->find("headers"); headers != config->end() && !headers->is_null()) {
    if (!headers->is_array()) return std::unexpected("`headers` must be a list of [name, value] pairs");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return std::unexpected("`headers` must be a list of [name, value] pairs");
      }
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  // Absent or null data leaves the body unset, while an empty text sets an empty body.
  if (auto data = config->find("data"); data != config->end() && !data->is_null()) {
    if (data->is_binary()) {
      const auto& bytes = data->get_binary();
      request.body = std::string(bytes.begin(), bytes.end());
    } else if (data->is_string()) {
      request.body = data->get<std::string>();
    } else {
      return std::unexpected("`data` must be bytes or text");
    }
  }
  request.max_redirects = default_redirects;
  if (auto max = config->find("maxRedirections"); max != config->end() && !max->is_null()) {
    // The unsigned test refuses -1 and 2.5 before the value is read; 0 and 100 pass, 101 does not.
    if (!max->is_number_unsigned() || max->get<std::uint64_t>() > 100) {
      return std::unexpected("`maxRedirections` must be a whole number up to 100");
    }
    request.max_redirects = max->get<long>();
  }
  if (auto timeout = config->find("connectTimeout"); timeout != config->end() && !timeout->is_null()) {
    if (!timeout->is_number_unsigned()) return std::unexpected("`connectTimeout` must be milliseconds");
    request.connect_timeout = std::chrono::milliseconds(timeout->get<std::int64_t>());
  }
  return request;
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_http_plugin(std::shared_ptr<ResourceTable> resources,
                                                  asio::any_io_executor blocking) {
  auto plugin = std::make_unique<desktop::Plugin>("http");
  plugin->handle("fetch", [resources](const PluginCall& call, Reply reply) {
    auto request = decode_client_config(call.args);
    if (!request) return reply.reject(request.error());
    auto fetch = std::make_shared<FetchRequest>(std::move(*request));
    auto rid = resources->add(call.window, fetch);
    // Set before the page learns the rid, so no send or read can come ahead of it. The callback
    // captures the table and the rid, not the request itself.
    fetch->on_drained([resources, rid] { resources->forget(rid); });
    reply.resolve(rid);
  });
  plugin->handle("fetch_send", [resources, blocking](const PluginCall& call, Reply reply) {
    auto rid = rid_argument(call.args);
    if (!rid) return reply.reject(rid.error());
    auto fetch = resources->get<FetchRequest>(call.window, *rid);
    if (!fetch) return reply.reject("no request with id " + std::to_string(*rid));
    // Claimed here and not on the worker, so a second send is refused at once even while the first
    // is still queued for a worker.
    if (!fetch->claim_send()) return reply.reject("the request was already sent");
    // The head answer carries the rid under which the body is read: the request's own.
    Reply with_rid("plugin:http|fetch_send",
                   [reply = std::make_shared<Reply>(std::move(reply)), rid = *rid](desktop::ReplyValue value) {
                     // Only a head is an object that can take the rid: with rid 7, {status: 200,
                     // ...} gains rid: 7. A rejection passes through unchanged.
                     if (value) (*value)["rid"] = rid;
                     reply->answer(std::move(value));
                   });
    // The task holds its own reference to the request, so dropping it from the table during the
    // transfer does not destroy it under the worker.
    asio::post(blocking, [fetch, send = std::make_shared<Reply>(std::move(with_rid))]() mutable {
      fetch->run(std::move(*send));
    });
  });
  plugin->handle("fetch_read_body", [resources](const PluginCall& call, Reply reply) {
    auto rid = rid_argument(call.args);
    if (!rid) return reply.reject(rid.error());
    auto fetch = resources->get<FetchRequest>(call.window, *rid);
    if (!fetch) return reply.reject("no response with id " + std::to_string(*rid));
    // The reply moves into the request, which answers at once when data or the end is at hand and
    // otherwise keeps it until the worker delivers.
    fetch->read(std::move(reply));
  });
  plugin->handle("fetch_cancel", [resources](const PluginCall& call, Reply reply) {
    auto rid = rid_argument(call.args);
    if (!rid) return reply.reject(rid.error());
    // Cancelling what has already finished (or never was) is not the page's error.
    resources->close(call.window, *rid);
    reply.resolve(nullptr);
  });
  return plugin;
}

}  // namespace platform::plugins
