/*
 * Receives messages from a view's web process and files the descriptor each one carries in the
 * upload store. Connecting the signal attaches a small record of store and label; the handler then
 * checks the message's name, the view's origin and the message's shape, in that order, before
 * storing. A refusal produces a log line.
 */
#include "platform/desktop/ipc/handed_bytes.h"

#include <gio/gunixfdlist.h>

#include "logging/log.h"
#include "platform/desktop/schemes/upload_scheme.h"
#include "platform/desktop/windows/navigation_policy.h"

namespace platform::desktop {

namespace {

auto& logger() {
  static auto log = logging::get("platform::desktop::handed_bytes");
  return log;
}

struct Watch {
  UploadStore* store;
  std::string label;
};

// The message's id and descriptor kept in `store` for `label`; the refusal otherwise.
std::expected<void, std::string> keep_handed_message(WebKitUserMessage* message, UploadStore& store,
                                                     const std::string& label) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  // The type must match before g_variant_get may unpack it, and exactly one descriptor makes index
  // 0 valid.
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)")) || !fds ||
      g_unix_fd_list_get_length(fds) != 1) {
    return std::unexpected("a malformed message");
  }
  const char* id = nullptr;
  guint64 size = 0;
  // "&s" lends the id out of the message's variant without copying, so it must not be kept beyond
  // the message.
  g_variant_get(parameters, "(&st)", &id, &size);
  GError* error = nullptr;
  const int fd = g_unix_fd_list_get(fds, 0, &error);  // a copy of our own
  if (fd < 0) {
    std::string reason = error->message;
    g_error_free(error);
    return std::unexpected(reason);
  }
  return store.put_file(label, id, fd, size);
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  // FALSE leaves other messages to other handlers; TRUE below marks ours as handled, even when
  // refused.
  if (g_strcmp0(webkit_user_message_get_name(message), handed_bytes_message) != 0) return FALSE;
  auto* watch = static_cast<Watch*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !same_origin(uri)) {
    logger()->warn("Bytes handed over by a page of another origin were refused");
    return TRUE;
  }
  if (auto kept = keep_handed_message(message, *watch->store, watch->label); !kept) {
    logger()->warn("Bytes handed over by window {} were refused: {}", watch->label, kept.error());
  }
  sweep_uploads_later(*watch->store);
  return TRUE;
}

}  // namespace

void keep_handed_bytes(WebKitWebView* view, UploadStore& store, const std::string& label) {
  // The connection owns the Watch: GLib runs the destroy lambda once the handler is disconnected
  // or the view goes.
  g_signal_connect_data(
      view, "user-message-received", G_CALLBACK(on_user_message), new Watch{&store, label},
      [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
}

}  // namespace platform::desktop
