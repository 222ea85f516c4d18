/*
 * Checks what a page asks to open, then hands it to GIO's default application or to the file
 * manager over D-Bus. Opening an address or a path finishes within the call. Revealing items is
 * asynchronous: a Reveal object carries the paths and the reply from reveal() to on_shown(), and
 * every way through ends in one answer. If the bus or the file manager fails, the first item's
 * folder is opened instead.
 */
#include "platform/plugins/opener/opener_plugin.h"

#include <filesystem>

#include <gio/gio.h>

#include "logging/log.h"
#include "logging/try.h"

namespace platform::plugins {
namespace {

namespace fs = std::filesystem;
using desktop::CommandArgs;
using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;
template <typename T>
using Result = CommandArgs::Result<T>;

// Succeeds only when `with` is absent; open_url and open_path call it before they read anything
// else.
Result<void> no_program(const CommandArgs& args) {
  auto with = TRY(args.optional_string("with"));
  if (with) return std::unexpected("opening with " + *with + " is not allowed");
  return {};
}

// Turns GIO's result into a Result. The message is copied before the error is cleared, and a
// fallback text covers a failure that sets no error.
Result<void> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "no application handles it";
  g_clear_error(&error);
  return std::unexpected("cannot open " + uri + ": " + message);
}

// GLib escapes special characters, so a space becomes "%20". It needs an absolute path; when it
// cannot convert one, the result is an empty string.
std::string file_uri(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

Result<fs::path> existing_path(const std::string& text) {
  fs::path path(text);
  // Checked before the disk is touched, as a relative path would depend on the program's current
  // folder.
  if (!path.is_absolute()) return std::unexpected("path " + text + " must be absolute");
  std::error_code ec;
  // The overload with an error code reports a failed lookup as false instead of throwing.
  if (!fs::exists(path, ec)) return std::unexpected("cannot open " + text + ": No such file or directory");
  return path;
}

Result<void> open_url(const CommandArgs& args) {
  TRY(no_program(args));
  auto url = TRY(args.string("url"));
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  // Text without a valid scheme gives null, which becomes an empty string and is refused by the
  // test below.
  std::string lowered = scheme ? scheme : "";
  g_free(scheme);
  // Schemes ignore case, so "HTTPS" is lowered to "https" before comparing. Only this copy
  // changes; the address is launched as given.
  for (char& c : lowered) c = static_cast<char>(g_ascii_tolower(c));
  if (lowered != "http" && lowered != "https" && lowered != "mailto")
    return std::unexpected("not allowed to open " + url + ": only http, https and mailto addresses");
  return launch_default(url);
}

Result<void> open_path(const CommandArgs& args) {
  TRY(no_program(args));
  auto path = TRY(existing_path(TRY(args.string("path"))));
  return launch_default(file_uri(path));
}

// `paths` wins when it is present and not null, otherwise the single `path` is required. One bad
// entry rejects the whole call, and an empty list is refused, so later code can rely on a first
// path.
Result<std::vector<fs::path>> reveal_targets(const CommandArgs& args) {
  std::vector<std::string> texts;
  if (args.value_or_null("paths").is_null()) {
    texts.push_back(TRY(args.string("path")));
  } else {
    texts = TRY(args.strings("paths"));
  }
  if (texts.empty()) return std::unexpected(std::string("nothing to reveal"));
  std::vector<fs::path> paths;
  for (const auto& text : texts) paths.push_back(TRY(existing_path(text)));
  return paths;
}

// State that must outlive the D-Bus call. It has one owner at a time: reveal(), then the pending
// call, then on_shown().
struct Reveal {
  std::vector<fs::path> paths;
  Reply reply;
};

// No file manager showed the items: open the folder that holds the first one.
void reveal_by_opening_folder(std::unique_ptr<Reveal> pending, const char* why) {
  logging::get("platform::plugins::opener")->debug("No file manager showed the items ({}); opening the folder", why);
  // For "/home/me/a.txt" this opens "/home/me". The item itself is not selected.
  auto opened = launch_default(file_uri(pending->paths.front().parent_path()));
  if (!opened) return pending->reply.reject(opened.error());
  pending->reply.resolve(nullptr);
}

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership back at once, so each return below frees the state.
  std::unique_ptr<Reveal> pending(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (answer) {
    // Any answer means success; its content is not needed, but the reference must still be
    // dropped.
    g_variant_unref(answer);
    return pending->reply.resolve(nullptr);
  }
  std::string why = error ? error->message : "no answer";
  g_clear_error(&error);
  reveal_by_opening_folder(std::move(pending), why.c_str());
}

void reveal(std::vector<fs::path> paths, Reply reply) {
  auto pending = std::make_unique<Reveal>(Reveal{std::move(paths), std::move(reply)});
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string why = error ? error->message : "no session bus";
    g_clear_error(&error);
    return reveal_by_opening_folder(std::move(pending), why.c_str());
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& path : pending->paths) g_variant_builder_add(&uris, "s", file_uri(path).c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_shown, pending.release());
  // The running call keeps its own reference to the connection.
  g_object_unref(bus);
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_opener_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("opener");
  plugin->handle("open_url", [](const PluginCall& call) -> desktop::ReplyValue {
    TRY(open_url(CommandArgs(call.operation, call.args)));
    return nullptr;
  });
  plugin->handle("open_path", [](const PluginCall& call) -> desktop::ReplyValue {
    TRY(open_path(CommandArgs(call.operation, call.args)));
    return nullptr;
  });
  // Takes the Reply itself rather than returning a value, because the answer may come after this
  // handler has returned.
  plugin->handle("reveal_item_in_dir", [](const PluginCall& call, Reply reply) {
    auto paths = reveal_targets(CommandArgs(call.operation, call.args));
    if (!paths) return reply.reject(paths.error());
    reveal(std::move(*paths), std::move(reply));
  });
  return plugin;
}

}  // namespace platform::plugins
