#include "platform/input/selection_clipboard.h"

#include <atomic>
#include <list>
#include <memory>

#include <gtk/gtk.h>

#include "platform/desktop/app/app.h"
#include "platform/input/clipboard_hand_off.h"

namespace platform::input {
namespace {

using namespace std::chrono_literals;
using ReadDone = std::move_only_function<void(Clipboard::ReadResult)>;

// How long a manager may take to save what a paste leaves on the clipboard.
constexpr auto kHandOffBound = 2s;
// After a fetch, how long the fetching application must stay quiet before it counts as done: a
// target may take the text in more than one form, one request after the other.
constexpr auto kQuietAfterFetch = 100ms;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<ReadDone> done(static_cast<ReadDone*>(data));
  if (text)
    (*done)(std::string(text));
  else
    (*done)(std::unexpected(std::string("the clipboard holds no text")));
}

// Fetches of our text by other applications. The selection is the process's, so this is too;
// the waiters live on the main thread, the count is read from any.
struct Fetches {
  struct Waiter {
    std::uint64_t after;
    std::move_only_function<void(bool)> done;
    guint bound = 0;
    guint quiet = 0;
  };
  std::atomic<std::uint64_t> count{0};
  std::list<Waiter> waiters;

  static Fetches& get() {
    static auto* fetches = new Fetches;  // outlives every main-loop callback
    return *fetches;
  }

  void finish(std::list<Waiter>::iterator it, bool fetched) {
    if (it->bound) g_source_remove(it->bound);
    if (it->quiet) g_source_remove(it->quiet);
    auto done = std::move(it->done);
    waiters.erase(it);
    done(fetched);
  }

  // GLib timeouts carry the waiter by address: list nodes never move.
  static gboolean on_bound(gpointer data) {
    auto& self = get();
    for (auto it = self.waiters.begin(); it != self.waiters.end(); ++it) {
      if (&*it != data) continue;
      it->bound = 0;
      self.finish(it, self.count > it->after);
      break;
    }
    return G_SOURCE_REMOVE;
  }
  static gboolean on_quiet(gpointer data) {
    auto& self = get();
    for (auto it = self.waiters.begin(); it != self.waiters.end(); ++it) {
      if (&*it != data) continue;
      it->quiet = 0;
      self.finish(it, true);
      break;
    }
    return G_SOURCE_REMOVE;
  }

  void restart_quiet(Waiter& waiter) {
    if (waiter.quiet) g_source_remove(waiter.quiet);
    waiter.quiet = g_timeout_add(static_cast<guint>(kQuietAfterFetch.count()), &on_quiet, &waiter);
  }

  void fetched() {
    ++count;
    for (auto& waiter : waiters)
      if (count > waiter.after) restart_quiet(waiter);
  }

  // Someone else took the clipboard, or we replaced our own text: nothing more will be fetched.
  void lost() {
    while (!waiters.empty()) finish(waiters.begin(), count > waiters.front().after);
  }
};

// A fetch by another application arrives as an X selection request, which GTK is dispatching
// when it asks us for the data; our own process's reads call us directly, with no such event.
bool another_application_asks() {
  GdkEvent* event = gtk_get_current_event();
  if (!event) return false;
  const bool asks = event->type == GDK_SELECTION_REQUEST && event->selection.selection == GDK_SELECTION_CLIPBOARD;
  gdk_event_free(event);
  return asks;
}

// GTK keeps the owned text in the closure; the targets are the usual text ones so that every
// client (UTF8_STRING, STRING, TEXT, text/plain) can paste it.
void get_owned(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
  // A waiter is woken only after a quiet spell, from a timer: by then GTK has long sent this
  // answer, so the clipboard cannot change under the request.
  if (another_application_asks()) Fetches::get().fetched();
}

void clear_owned(GtkClipboard*, gpointer data) {
  delete static_cast<std::string*>(data);
  Fetches::get().lost();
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
    // No gtk_clipboard_set_can_store: GTK's own hand-over waits up to 10 s for a silent manager.
    // hand_to_manager and the application's exit hand the text over with bounds of their own.
    (*pending)(WriteResult{});
  });
}

std::uint64_t SelectionClipboard::fetch_count() const {
  return Fetches::get().count;
}

void SelectionClipboard::await_fetch(std::uint64_t after, std::chrono::milliseconds bound,
                                     std::move_only_function<void(bool)> done) {
  auto pending = std::make_shared<std::move_only_function<void(bool)>>(std::move(done));
  app_.run_on_main([after, bound, pending] {
    auto& fetches = Fetches::get();
    auto& waiter = fetches.waiters.emplace_back(after, std::move(*pending));
    waiter.bound = g_timeout_add(static_cast<guint>(bound.count()), &Fetches::on_bound, &waiter);
    if (fetches.count > after) fetches.restart_quiet(waiter);
  });
}

void SelectionClipboard::hand_to_manager() {
  app_.run_on_main([] { hand_clipboard_to_manager(kHandOffBound, [](bool) {}); });
}

}  // namespace platform::input
