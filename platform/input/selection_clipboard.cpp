#include "platform/input/selection_clipboard.h"

#include <memory>

#include <gtk/gtk.h>

#include "platform/desktop/app/app.h"

namespace platform::input {
namespace {

using ReadDone = std::move_only_function<void(Clipboard::ReadResult)>;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<ReadDone> done(static_cast<ReadDone*>(data));
  if (text)
    (*done)(std::string(text));
  else
    (*done)(std::unexpected(std::string("the clipboard holds no text")));
}

// GTK keeps the owned text in the closure; the targets are the usual text ones so that every
// client (UTF8_STRING, STRING, TEXT, text/plain) can paste it.
void get_owned(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void clear_owned(GtkClipboard*, gpointer data) {
  delete static_cast<std::string*>(data);
}

}  // namespace

void SelectionClipboard::read_text(std::move_only_function<void(ReadResult)> done) {
  auto* pending = new ReadDone(std::move(done));
  app_.run_on_main(
      [pending] { gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &on_text, pending); });
}

void SelectionClipboard::write_text(std::string text, std::move_only_function<void(WriteResult)> done) {
  auto pending = std::make_shared<std::move_only_function<void(WriteResult)>>(std::move(done));
  app_.run_on_main([pending, text = std::move(text)]() mutable {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* owned = new std::string(std::move(text));
    gboolean ok =
        gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), &get_owned, &clear_owned, owned);
    gtk_target_table_free(targets, count);
    if (!ok) {
      delete owned;
      (*pending)(std::unexpected(std::string("the clipboard selection could not be taken")));
      return;
    }
    // Also lets the application's shutdown hand the text to a clipboard manager.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    (*pending)(WriteResult{});
  });
}

void SelectionClipboard::hand_to_manager() {
  // GTK stores only while we still own the selection with storable targets, and returns at once
  // where no manager runs; with one it waits in a nested loop (the main loop keeps serving) until
  // the manager has fetched the text.
  app_.run_on_main([] { gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)); });
}

}  // namespace platform::input
