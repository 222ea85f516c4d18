/*
 * Shows, hides, sizes and flags a GTK window and, on X11, writes its _NET_WM_STATE property
 * directly. The keep-above and sticky setters store their flag, pass it to GTK and then rebuild
 * the whole property from the stored flags and the configuration.
 */
#include "desktop/web_window.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace platform::desktop {

void WebWindow::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (config_.focus) gtk_window_present(window_);
}

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

bool WebWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void WebWindow::focus() {
  if (!visible()) return;
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
}

void WebWindow::set_keep_above(bool on) {
  keep_above_ = on;
  gtk_window_set_keep_above(window_, on);
  write_withdrawn_state();
}

void WebWindow::set_sticky(bool on) {
  sticky_ = on;
  if (on) {
    gtk_window_stick(window_);
  } else {
    gtk_window_unstick(window_);
  }
  write_withdrawn_state();
}

void WebWindow::set_size(int width, int height) {
  if (gtk_window_get_resizable(window_)) {
    gtk_window_resize(window_, width, height);
  } else {
    // A fixed-size window takes its size from its content's request.
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  }
}

void WebWindow::write_withdrawn_state() {
  GtkWidget* widget = GTK_WIDGET(window_);
  // Before realize there is no GdkWindow to write to; once mapped, the window manager owns the
  // property and changes go through the GTK calls instead.
  if (!gtk_widget_get_realized(widget) || gtk_widget_get_mapped(widget)) return;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  if (!GDK_IS_X11_WINDOW(gdk_window)) return;
  std::vector<Atom> states;
  const auto atom = [&](const char* name) { return gdk_x11_get_xatom_by_name_for_display(display, name); };
  if (keep_above_) states.push_back(atom("_NET_WM_STATE_ABOVE"));
  if (sticky_) states.push_back(atom("_NET_WM_STATE_STICKY"));
  if (config_.skip_taskbar) {
    states.push_back(atom("_NET_WM_STATE_SKIP_TASKBAR"));
    states.push_back(atom("_NET_WM_STATE_SKIP_PAGER"));
  }
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Window xid = GDK_WINDOW_XID(gdk_window);
  Atom property = atom("_NET_WM_STATE");
  if (states.empty()) {
    XDeleteProperty(xdisplay, xid, property);
  } else {
    // Format 32 makes Xlib read an array of longs, which is how Atom is stored, so the vector goes
    // in as it is. Replacing drops flags since turned off: sticky on, keep-above just cleared and
    // no skip_taskbar leaves STICKY alone.
    XChangeProperty(xdisplay, xid, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
  }
  XFlush(xdisplay);
}

}  // namespace platform::desktop
