/*
 * Switches the program's start at login on and off by writing, deleting and reading one desktop
 * entry. The three operations share an immutable description of that entry and find the file
 * through `entry_path`. None keeps state between calls: the file on disk is the only record.
 * `handle` wraps each of them as a blocking job that answers the call when it is done.
 */
#include "platform/plugins/autostart/autostart_plugin.h"

#include <cerrno>
#include <span>

#include <glib.h>

#include "logging/try.h"
#include "platform/system/atomic_file.h"
#include "platform/system/base_directory.h"
#include "platform/system/blocking_call.h"

namespace platform::plugins {
namespace {

namespace fs = std::filesystem;
using desktop::PluginCall;
using desktop::Reply;
using system::Result;

Result<fs::path> entry_path(const AutostartEntry& entry) {
  auto config = TRY(system::resolve_base_directory(3, {}));
  // Appended rather than set as an extension, which would cut an id with dots: `org.demo.app`
  // gives `org.demo.app.desktop`.
  return config / "autostart" / (entry.app_id + ".desktop");
}

Result<void> enable(const AutostartEntry& entry) {
  auto path = TRY(entry_path(entry));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(system::os_error("cannot create folder", path.parent_path(), ec.value()));
  // GKeyFile writes the escapes the desktop-entry format asks for.
  GKeyFile* file = g_key_file_new();
  g_key_file_set_string(file, "Desktop Entry", "Type", "Application");
  g_key_file_set_string(file, "Desktop Entry", "Version", "1.0");
  g_key_file_set_string(file, "Desktop Entry", "Name", entry.name.c_str());
  g_key_file_set_string(file, "Desktop Entry", "Exec", desktop_exec_value(entry.program.string()).c_str());
  g_key_file_set_boolean(file, "Desktop Entry", "Terminal", FALSE);
  g_key_file_set_boolean(file, "Desktop Entry", "X-GNOME-Autostart-enabled", TRUE);
  gsize size = 0;
  gchar* data = g_key_file_to_data(file, &size, nullptr);
  g_key_file_free(file);
  // The span borrows `data`, so it is freed only after the write has returned.
  auto written = system::write_file_atomically(path, std::span(reinterpret_cast<const std::uint8_t*>(data), size),
                                               {.create = true, .create_new = false, .mode = 0644});
  g_free(data);
  return written;
}

Result<void> disable(const AutostartEntry& entry) {
  auto path = TRY(entry_path(entry));
  std::error_code ec;
  // For a missing file `remove` returns false and leaves `ec` clear, so disabling twice succeeds.
  fs::remove(path, ec);
  if (ec) return std::unexpected(system::os_error("cannot remove", path, ec.value()));
  return {};
}

Result<bool> is_enabled(const AutostartEntry& entry) {
  auto path = TRY(entry_path(entry));
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  bool loaded = g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error);
  if (!loaded) {
    bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    // Copied here because `g_clear_error` frees the original text.
    std::string message = error ? error->message : "unreadable";
    g_clear_error(&error);
    g_key_file_free(file);
    if (missing) return false;
    return std::unexpected("cannot read " + path.string() + ": " + message);
  }
  // GLib returns FALSE for a missing or malformed key as well as for a real false, so only the
  // error tells when `fallback` applies.
  auto flag = [&](const char* key, bool fallback) {
    GError* e = nullptr;
    gboolean value = g_key_file_get_boolean(file, "Desktop Entry", key, &e);
    if (e) {
      g_error_free(e);
      return fallback;
    }
    return value != FALSE;
  };
  // An entry with neither key counts as on; `Hidden=true` switches it off even beside
  // `X-GNOME-Autostart-enabled=true`.
  bool on = !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
  g_key_file_free(file);
  return on;
}

template <typename Body>
void handle(desktop::Plugin& plugin, const char* operation, std::shared_ptr<const AutostartEntry> entry, Body body) {
  // Both lambdas hold the shared pointer, so the entry stays alive for a job that is still running
  // when the plugin goes away.
  plugin.handle(operation, [entry, body](const PluginCall& call, Reply reply) {
    system::run_blocking(call, std::move(reply), [entry, body](Reply& reply) { system::answer(reply, body(*entry)); });
  });
}

}  // namespace

std::string desktop_exec_value(const std::string& program) {
  static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  // The whole path is quoted only when it holds a reserved character. `/opt/a$b` becomes
  // `"/opt/a\$b"`, whose backslash GKeyFile doubles in the file, while `/opt/50%` stays unquoted
  // and becomes `/opt/50%%`.
  bool quote = program.find_first_of(reserved) != std::string::npos;
  std::string out = quote ? "\"" : "";
  for (char c : program) {
    if (c == '%') {
      out += "%%";  // field codes start with %
    } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return quote ? out + "\"" : out;
}

std::unique_ptr<desktop::Plugin> make_autostart_plugin(AutostartEntry entry) {
  auto plugin = std::make_unique<desktop::Plugin>("autostart");
  auto shared = std::make_shared<const AutostartEntry>(std::move(entry));
  handle(*plugin, "enable", shared, enable);
  handle(*plugin, "disable", shared, disable);
  handle(*plugin, "is_enabled", shared, is_enabled);
  return plugin;
}

}  // namespace platform::plugins
