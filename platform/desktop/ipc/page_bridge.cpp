#include "platform/desktop/ipc/page_bridge.h"

#include <memory>

#include <asio/post.hpp>

#include "platform/desktop/app/app.h"
#include "platform/desktop/ipc/handed_bytes.h"
#include "platform/desktop/ipc/jsc_json.h"
#include "platform/desktop/ipc/json_text.h"
#include "platform/desktop/ipc/page_call.h"
#include "platform/desktop/ipc/router.h"
#include "platform/desktop/ipc/wire_codec.h"
#include "platform/desktop/schemes/upload_store.h"

namespace platform::desktop {

namespace {

constexpr const char* message_handler_name = "voxquill";

// Calls up to this size (JSON text and inline buffers) are decoded on the main thread.
constexpr std::size_t inline_decode_max = 16 * 1024;

// Runs in the page with the event and its payload as arguments.
constexpr std::string_view deliver_function =
    "const bridge = window.__VOXQUILL_IPC__; if (bridge) bridge.deliver(event, message);";

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

// Holds what answering one page call needs until its answer comes back to the main thread. The
// message's JavaScript context and its reply belong to the main thread: JavaScriptCore may only
// release them there, while nothing else of the engine runs (shared_pending_reply).
class PendingReply {
 public:
  PendingReply(JSCContext* context, WebKitScriptMessageReply* reply)
      : context_(JSC_CONTEXT(g_object_ref(context))), reply_(webkit_script_message_reply_ref(reply)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  // The page receives the wire form of the value (reply_message) with "ok" beside it.
  void send(const Json& message, bool ok) {
    std::unique_ptr<JSCValue, GObjectUnref> value(jsc_wire_reply(context_, message, ok));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  JSCContext* context_;
  WebKitScriptMessageReply* reply_;
};

// The last owner of a call's answer may be a task thread (the command's Reply going out of scope
// after it answered): the release then goes to the main loop. Once that loop has stopped (quit),
// it is never run, and the values stay unreleased rather than be released from another thread.
std::shared_ptr<PendingReply> shared_pending_reply(App& app, JSCContext* context, WebKitScriptMessageReply* reply) {
  return std::shared_ptr<PendingReply>(new PendingReply(context, reply), [&app](PendingReply* pending) {
    if (g_main_context_is_owner(g_main_context_default())) {
      delete pending;
      return;
    }
    app.run_on_main([pending] { delete pending; });
  });
}

// A Reply that answers the page on the main thread, from whichever thread answers it. The answer
// is put in its wire form where it was given: a command answering from a task thread spares the
// main thread writing a long answer out.
Reply page_reply(App& app, std::string command, std::shared_ptr<PendingReply> pending) {
  return Reply(std::move(command), [&app, pending](ReplyValue result) {
    const bool ok = result.has_value();
    Json message = encode_wire(ok ? *result : result.error());
    // The value itself is released here too.
    result = ReplyValue();
    app.run_on_main([pending, message = std::move(message), ok] { pending->send(message, ok); });
  });
}

// A long call's JSON text, which the page uploaded rather than put in its message.
std::expected<void, std::string> fetch_uploaded_text(PageMessage& message, UploadStore* uploads,
                                                     std::string_view window) {
  if (message.json_upload.empty()) return {};
  if (!uploads) return std::unexpected("a call's uploaded text cannot be read here");
  auto ids = parse_json_text(message.json_upload);
  if (!ids) return std::unexpected(ids.error());
  auto bytes = uploads->take_all(window, *ids);
  if (!bytes) return std::unexpected(bytes.error());
  // Refused before it is parsed.
  if (auto refusal = wire_size_refusal(bytes->size() + message.text.buffers.size())) return std::unexpected(*refusal);
  message.text.json.assign(bytes->begin(), bytes->end());
  return {};
}

}  // namespace

struct PageBridge::Binding {
  PageBridge* bridge;
  std::string label;
};

void PageBridge::attach(WebKitUserContentManager* content, const std::string& label) {
  std::string script = "(" + std::string(page_bridge_script()) + ")(" + dump_json(Json(label)) + ");";
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler_name, nullptr);
  g_signal_connect_data(
      content, "script-message-with-reply-received::voxquill", G_CALLBACK(on_script_message), new Binding{this, label},
      [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags(0));
}

gboolean PageBridge::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  PageBridge& bridge = *binding->bridge;
  auto pending = shared_pending_reply(bridge.app_, jsc_value_get_context(value), reply);
  auto message = page_message_from_jsc(value);
  if (!message) {
    page_reply(bridge.app_, "", pending).reject(message.error());
    return TRUE;
  }
  auto route = [&bridge, pending](std::shared_ptr<std::expected<PageCall, std::string>> call) {
    if (!*call) return page_reply(bridge.app_, "", pending).reject(call->error());
    Reply answer = page_reply(bridge.app_, (*call)->command, pending);
    bridge.router_.route(std::move(**call), std::move(answer));
  };
  // A small call decodes in microseconds: it is read here and routed from the main loop, sparing
  // it two hops through a task thread, which under load cost more than the call itself. It goes
  // the long way while larger calls are being decoded, so routing keeps the order of arrival.
  const WireText& text = message->text;
  // A call that names uploads goes the long way too: joining an upload's pieces is a copy of
  // the whole.
  if (message->json_upload.empty() && text.json.size() + text.buffers.size() <= inline_decode_max &&
      text.json.find("vqupload") == std::string::npos && bridge.decoding_in_flight_ == 0) {
    auto call = std::make_shared<std::expected<PageCall, std::string>>(read_page_call(text, binding->label));
    bridge.app_.run_on_main([route, call] { route(call); });
    return TRUE;
  }
  // Decoding a call costs time linear in its size, which for a large one is too long for the
  // main thread. One strand decodes them in the order they came, and routing goes back to the
  // main thread in that order.
  ++bridge.decoding_in_flight_;
  asio::post(bridge.decoding(), [&bridge, route, message = std::move(*message), label = binding->label]() mutable {
    UploadStore* uploads = bridge.router_.upload_store();
    auto fetched = fetch_uploaded_text(message, uploads, label);
    auto call = std::make_shared<std::expected<PageCall, std::string>>(
        fetched ? read_page_call(message.text, label) : std::unexpected(std::move(fetched.error())));
    // The uploads a call names are taken here, off the main thread.
    if (*call && uploads) {
      if (auto claimed = claim_uploads((*call)->args, *uploads, label); !claimed)
        *call = std::unexpected(claimed.error());
    }
    bridge.app_.run_on_main([&bridge, route, call] {
      --bridge.decoding_in_flight_;
      route(call);
    });
  });
  return TRUE;
}

void PageBridge::accept_handed_bytes(WebKitWebView* view, const std::string& label) {
  if (UploadStore* uploads = router_.upload_store()) keep_handed_bytes(view, *uploads, label);
}

asio::strand<asio::any_io_executor>& PageBridge::decoding() {
  if (!decoding_) decoding_.emplace(app_.task_executor());
  return *decoding_;
}

void PageBridge::deliver(WebKitWebView* view, std::string_view event, const std::string& message) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "event", "s", std::string(event).c_str());
  g_variant_dict_insert(&arguments, "message", "s", message.c_str());
  webkit_web_view_call_async_javascript_function(
      view, deliver_function.data(), static_cast<gssize>(deliver_function.size()), g_variant_dict_end(&arguments),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace platform::desktop
