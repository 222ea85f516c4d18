/*
 * Shows the open and save choosers and answers each call with what the user picked, or with a
 * scripted answer when a reply file exists. A call's options are decoded first. `show` then builds
 * the dialog, moves the reply into a heap-allocated `Pending` and returns without waiting;
 * `on_response` later takes that object back, answers and frees it. Scripted and real answers both
 * pass through `report_folders` before the reply is resolved. The GTK main loop has to keep
 * running meanwhile, since the response arrives as a signal.
 */
#include "platform/plugins/dialog/dialog_plugin.h"

#include <fstream>
#include <iterator>

#include <gtk/gtk.h>

#include "logging/try.h"
#include "platform/desktop/app/application.h"
#include "platform/desktop/windows/web_window.h"
#include "platform/system/unavailable.h"

namespace platform::plugins {
namespace {

namespace fs = std::filesystem;
using desktop::CommandArgs;
using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;

// Extensions come without the dot, because `show` puts `*.` in front of them; a lone `*` matches
// every file.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  std::optional<std::string> title;
  std::vector<Filter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
};

// Missing options count as an empty object, so each field takes its default. The first argument
// that fails to decode ends the work and its error becomes the call's rejection.
CommandArgs::Result<DialogOptions> decode_options(const CommandArgs& args) {
  const Json options_object = TRY(args.optional_object("options")).value_or(Json::object());
  const CommandArgs options(args.command(), options_object);
  DialogOptions decoded;
  decoded.title = TRY(options.optional_string("title"));
  decoded.multiple = TRY(options.optional_boolean("multiple")).value_or(false);
  decoded.directory = TRY(options.optional_boolean("directory")).value_or(false);
  decoded.default_path = TRY(options.optional_string("defaultPath"));
  const Json filters = TRY(options.optional_array("filters")).value_or(Json::array());
  for (const auto& filter : filters) {
    const CommandArgs fields(args.command(), filter);
    Filter f;
    f.name = TRY(fields.string("name"));
    f.extensions = TRY(fields.strings("extensions"));
    decoded.filters.push_back(std::move(f));
  }
  return decoded;
}

// Reads the reply file afresh each time, so a test can change the answers between calls. Malformed
// JSON parses to a discarded value instead of throwing, fails the object check below and gives
// null, the same answer as a cancelled dialog.
Json scripted_answer(const fs::path& file, const std::string& operation, const Json& args) {
  std::ifstream in(file);
  std::string text(std::istreambuf_iterator<char>(in), {});
  Json replies = Json::parse(text, nullptr, false);
  // Logged before the replies are checked, so a call is recorded even when the file holds no
  // usable answer.
  std::ofstream(file.string() + ".calls", std::ios::app)
      << Json{{"operation", operation}, {"options", args.value("options", Json::object())}}.dump() << "\n";
  if (!replies.is_object()) return nullptr;
  return replies.value(operation, Json(nullptr));
}

// Tells `folder_picked` of each folder in a folder chooser's answer (a path or a list of them).
void report_folders(const Json& answer, bool directory, const FolderPicked& folder_picked) {
  if (!directory || !folder_picked) return;
  if (answer.is_string()) folder_picked(fs::path(answer.get<std::string>()));
  if (answer.is_array()) {
    for (const auto& path : answer)
      if (path.is_string()) folder_picked(fs::path(path.get<std::string>()));
  }
}

// One dialog on screen; owns the pending reply until the user answers.
struct Pending {
  // The reference `gtk_file_chooser_native_new` returned; `on_response` drops it.
  GtkFileChooserNative* dialog = nullptr;
  Reply reply;
  bool multiple = false;
  bool directory = false;
  FolderPicked folder_picked;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  // Takes back the object `show` released to the signal, so it is freed however this returns. The
  // handler must therefore run only once per dialog.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    Json list = Json::array();
    for (GSList* it = files; it; it = it->next) {
      list.push_back(std::string(static_cast<char*>(it->data)));
      // GTK gives the caller both the strings and the list, so each name is freed once copied and
      // the nodes after the loop.
      g_free(it->data);
    }
    g_slist_free(files);
    // With `multiple`, a single choice still answers a list of one; without it the bare path is
    // answered. Any response but accept leaves `answer` null.
    if (pending->multiple) {
      answer = std::move(list);
    } else if (!list.empty()) {
      answer = list[0];
    }
  }
  report_folders(answer, pending->directory, pending->folder_picked);
  pending->reply.resolve(std::move(answer));
  // Comes last because `native`, read above, is this same object.
  g_object_unref(pending->dialog);
}

void show(const PluginCall& call, Reply reply, const DialogOptions& options, bool save, FolderPicked folder_picked) {
  GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWindow* parent = nullptr;
  // When no window is found `parent` stays null, and the dialog is shown on its own and not modal.
  if (call.app) {
    if (auto* window = call.app->window(call.window)) parent = window->gtk_window();
  }
  const char* fallback_title = save ? "Save File" : options.directory ? "Select Folder" : "Open File";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : fallback_title,
                                                             parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  gtk_file_chooser_set_select_multiple(chooser, !save && options.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
  if (!options.directory) {
    for (const auto& filter : options.filters) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& ext : filter.extensions) {
        if (ext == "*") {
          gtk_file_filter_add_pattern(f, "*");
          continue;
        }
        // Patterns match case-sensitively; the same extension in capitals is as good.
        gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
        // `wav` gives the patterns `*.wav` and `*.WAV`; a file named `take.Wav` matches neither.
        // Only ASCII letters are raised.
        gchar* upper = g_ascii_strup(ext.c_str(), -1);
        gtk_file_filter_add_pattern(f, (std::string("*.") + upper).c_str());
        g_free(upper);
      }
      // The chooser takes over the new filter's floating reference, so `f` needs no unref here.
      gtk_file_chooser_add_filter(chooser, f);
    }
  }
  if ((!options.default_path || options.default_path->empty()) && options.directory) {
    // GTK opens on "Recent", which lists files only: a folder chooser would start empty.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  } else if (options.default_path && !options.default_path->empty()) {
    fs::path path(*options.default_path);
    std::error_code ec;
    // With `ec`, a path that does not exist is simply not a folder instead of an exception. Saving
    // to `/home/u/take.wav` then opens `/home/u` with `take.wav` filled in as the name; a bare
    // `take.wav` has no parent and sets the name alone.
    if (fs::is_directory(path, ec)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (save) {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    }
  }
  // A save answers one path and never reports a folder, whatever its options say, so both flags
  // are cleared for it.
  auto* pending = new Pending{dialog, std::move(reply), !save && options.multiple, !save && options.directory,
                              std::move(folder_picked)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_dialog_plugin(std::optional<fs::path> scripted_replies,
                                                    FolderPicked folder_picked) {
  auto plugin = std::make_unique<desktop::Plugin>("dialog");
  for (const char* operation : {"open", "save"}) {
    bool save = std::string_view(operation) == "save";
    plugin->handle(operation, [scripted_replies, operation, save, folder_picked](const PluginCall& call, Reply reply) {
      // Decoded before the reply file is looked for, so bad options are rejected under a script
      // just as with a real dialog.
      auto options = decode_options(CommandArgs(call.operation, call.args));
      if (!options) return reply.reject(options.error());
      std::error_code ec;
      // Checked on each call, so scripting can start or stop while the program runs; a failed
      // check counts as no file.
      if (scripted_replies && fs::exists(*scripted_replies, ec)) {
        Json answer = scripted_answer(*scripted_replies, operation, call.args);
        report_folders(answer, !save && options->directory, folder_picked);
        return reply.resolve(std::move(answer));
      }
      show(call, std::move(reply), *options, save, folder_picked);
    });
  }
  system::handle_unavailable(*plugin, {"ask", "confirm", "message"});
  return plugin;
}

}  // namespace platform::plugins
