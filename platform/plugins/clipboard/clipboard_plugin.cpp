#include "platform/plugins/clipboard/clipboard_plugin.h"

#include <gtk/gtk.h>

#include "logging/try.h"
#include "platform/input/clipboard_hand_off.h"

namespace platform::plugins {

using desktop::CommandArgs;
using desktop::PluginCall;
using desktop::Reply;
using desktop::ReplyValue;

std::unique_ptr<desktop::Plugin> make_clipboard_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("clipboard-manager");
  plugin->handle("read_text", [](const PluginCall&, Reply reply) {
    // The owner may be another process: ask asynchronously so the main loop keeps running.
    auto* pending = new Reply(std::move(reply));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
          if (text) {
            reply->resolve(std::string(text));
          } else {
            reply->reject("The clipboard contains no text");
          }
        },
        pending);
  });
  plugin->handle("write_text", [](const PluginCall& call) -> ReplyValue {
    auto text = TRY(CommandArgs(call.operation, call.args).string("text"));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    // So that the copy outlives us; the call answers at once, whatever the manager does.
    input::hand_clipboard_to_manager(std::chrono::seconds(2), [](bool) {});
    return nullptr;
  });
  return plugin;
}

}  // namespace platform::plugins
