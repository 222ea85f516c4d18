// Loaded into each web process: gives the application's pages a way to hand bulk bytes (a take's
// audio) to the program without copying them through a request body. The page calls
// __VOXQUILL_HAND_BYTES__(bytes) with a Uint8Array or an ArrayBuffer; the bytes are written to a
// memory file whose descriptor goes to the page's view in a "voxquill-bytes" message with a random
// one-time id, which the call answers at once. The page then names that id in its call as it would
// an upload's (desktop/ipc/handed_bytes.h keeps the bytes under it).
//
// Written into a memory file and read there once, the bytes cost two copies in memory and no trip
// through the engine's request machinery, which copies a body several times on the page's thread.
#include <webkit2/webkit-web-extension.h>

#include <errno.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/desktop/ipc/one_time_id.h"

namespace {

constexpr const char* function_name = "__VOXQUILL_HAND_BYTES__";
// Only the application's own pages get the function.
constexpr const char* app_prefix = "voxquill://localhost/";

WebKitWebExtension* extension = nullptr;

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The bytes of a Uint8Array (or any typed array) or an ArrayBuffer; null for anything else.
const std::uint8_t* bytes_of(JSCValue* value, std::size_t& size) {
  gsize length = 0;
  if (jsc_value_is_typed_array(value)) {
    auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(value, nullptr));
    size = jsc_value_typed_array_get_size(value);
    return data ? data : reinterpret_cast<const std::uint8_t*>("");
  }
  if (jsc_value_is_array_buffer(value)) {
    auto* data = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(value, &length));
    size = length;
    return data ? data : reinterpret_cast<const std::uint8_t*>("");
  }
  return nullptr;
}

// Answers the id the bytes go under, or throws in the page.
char* hand_bytes(JSCValue* value, gpointer page_id) {
  JSCContext* context = jsc_context_get_current();
  WebKitWebPage* page =
      extension ? webkit_web_extension_get_page(extension, static_cast<guint64>(GPOINTER_TO_SIZE(page_id))) : nullptr;
  std::size_t size = 0;
  const std::uint8_t* data = value ? bytes_of(value, size) : nullptr;
  if (!page || !data) {
    jsc_context_throw(context, "bytes are handed over as a Uint8Array or an ArrayBuffer");
    return nullptr;
  }
  int fd = memfd_create("voxquill-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // Sealed at its size: the program maps it, and a file shortened under a mapping faults.
  if (fd < 0 || !write_all(fd, data, size) || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    std::string reason = std::string("the bytes could not be handed over: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    jsc_context_throw(context, reason.c_str());
    return nullptr;
  }
  GError* error = nullptr;
  GUnixFDList* fds = g_unix_fd_list_new();
  const bool appended = g_unix_fd_list_append(fds, fd, &error) >= 0;  // the list holds a copy
  ::close(fd);
  if (!appended) {
    std::string reason = std::string("the bytes could not be handed over: ") + error->message;
    g_error_free(error);
    g_object_unref(fds);
    jsc_context_throw(context, reason.c_str());
    return nullptr;
  }
  const std::string id = platform::desktop::one_time_id();
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      platform::desktop::handed_bytes_message, g_variant_new("(st)", id.c_str(), static_cast<guint64>(size)), fds);
  g_object_unref(fds);
  g_object_ref_sink(message);
  // The message goes on the page's own channel, ahead of the call that names its id.
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  g_object_unref(message);
  return g_strdup(id.c_str());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !g_str_has_prefix(uri, app_prefix)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, function_name, G_CALLBACK(hand_bytes),
                                              GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))),
                                              nullptr, G_TYPE_STRING, 1, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  // Configurable, so the page's bridge can take it out of the page's reach.
  jsc_value_object_define_property_data(global, function_name, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* loaded) {
  extension = loaded;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
