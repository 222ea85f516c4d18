#include "platform/input/clipboard_hand_off.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>

namespace platform::input {
namespace {

// One hand-over in flight: its own requestor window, since the manager answers the window that
// asked, and its bound.
struct HandOff {
  std::move_only_function<void(bool)> done;
  GtkWidget* requestor = nullptr;
  guint timer = 0;
  gulong notified = 0;

  // Exactly once, from whichever comes first; the requestor goes with it, and a manager's late
  // answer then finds no window, which harms no one.
  static void finish(HandOff* self, bool stored) {
    std::unique_ptr<HandOff> owned(self);
    if (self->timer) g_source_remove(self->timer);
    g_signal_handler_disconnect(self->requestor, self->notified);
    gtk_widget_destroy(self->requestor);
    self->done(stored);
  }

  static gboolean on_notify(GtkWidget*, GdkEventSelection* event, gpointer data) {
    if (event->selection != gdk_atom_intern_static_string("CLIPBOARD_MANAGER")) return FALSE;
    finish(static_cast<HandOff*>(data), event->property != GDK_NONE);
    return TRUE;
  }

  static gboolean on_bound(gpointer data) {
    auto* self = static_cast<HandOff*>(data);
    self->timer = 0;
    finish(self, false);
    return G_SOURCE_REMOVE;
  }
};

}  // namespace

bool clipboard_is_ours(GdkDisplay* display) {
  // GDK also knows other clients' windows that asked us for a selection (as foreign windows), so
  // a known owner is not necessarily one of ours.
  GdkWindow* owner = display ? gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
  return owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
}

void hand_clipboard_to_manager(std::chrono::milliseconds bound, std::move_only_function<void(bool stored)> done) {
  GdkDisplay* display = gdk_display_get_default();
  // Another client's text is its own affair.
  if (!clipboard_is_ours(display) || !gdk_display_supports_clipboard_persistence(display)) {
    done(false);
    return;
  }
  auto* self = new HandOff{std::move(done)};
  self->requestor = gtk_invisible_new();
  // gdk_x11_get_server_time waits for a property change on the window.
  gtk_widget_add_events(self->requestor, GDK_PROPERTY_CHANGE_MASK);
  gtk_widget_realize(self->requestor);
  GdkWindow* window = gtk_widget_get_window(self->requestor);
  self->notified = g_signal_connect(self->requestor, "selection-notify-event", G_CALLBACK(&HandOff::on_notify), self);
  self->timer = g_timeout_add(static_cast<guint>(bound.count()), &HandOff::on_bound, self);
  // No target list: the manager then saves every target we offer, whoever set them (a copy
  // from a page may carry more than text).
  gdk_display_store_clipboard(display, window, gdk_x11_get_server_time(window), nullptr, 0);
}

void hand_clipboard_over_at_exit(std::chrono::milliseconds bound) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool waiting = true;
  hand_clipboard_to_manager(bound, [loop, &waiting](bool) {
    waiting = false;
    g_main_loop_quit(loop);
  });
  if (waiting) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  GdkDisplay* display = gdk_display_get_default();
  // A manager that took the text over owns the clipboard now; clearing it would throw it away.
  if (clipboard_is_ours(display)) gtk_clipboard_clear(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
}

}  // namespace platform::input
