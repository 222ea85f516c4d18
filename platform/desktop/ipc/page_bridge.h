#pragma once
// The native side of the page bridge. In each web view it defines the page's script
// (page_bridge.js, embedded at build time) and takes the page's calls from WebKit's script
// message handler with reply:
//
//   page: window.__VOXQUILL_IPC__.post({cmd, args})
//     → on_script_message: the message's text (page_message_from_jsc), a Reply that answers on the
//       main thread
//     → a task thread, in order of arrival: read_page_call (wire_codec.h); a small call is read
//       on the main thread instead, unless larger ones before it are still being read
//     → the main thread: Router::route
//
// and delivers events to a page's listeners with their values as function arguments, never
// spliced into script text. Main thread only; replies may be given from any thread.
#include <webkit2/webkit2.h>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform::desktop {

class App;
class Router;

// The page script's text (generated from page_bridge.js).
std::string_view page_bridge_script();

class PageBridge {
 public:
  PageBridge(Router& router, App& app) : router_(router), app_(app) {}
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Defines the page script in `content`'s pages and routes their calls as coming from window
  // `label`. Each web view has a content manager of its own, so the label is the web view's.
  void attach(WebKitUserContentManager* content, const std::string& label);

  // Keeps the bytes `view`'s page hands over in memory files (handed_bytes.h) for window `label`,
  // for its calls to name.
  void accept_handed_bytes(WebKitWebView* view, const std::string& label);

  // Calls the listeners of `event` in `view`'s page; `message` is the wire form of the payload
  // (wire_codec.h) as JSON text.
  static void deliver(WebKitWebView* view, std::string_view event, const std::string& message);

 private:
  struct Binding;
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);

  asio::strand<asio::any_io_executor>& decoding();

  Router& router_;
  App& app_;
  std::optional<asio::strand<asio::any_io_executor>> decoding_;
  // Calls handed to the strand and not yet routed; main thread only.
  std::size_t decoding_in_flight_ = 0;
};

}  // namespace platform::desktop
