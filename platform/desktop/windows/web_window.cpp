#include "platform/desktop/windows/web_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

#include "platform/desktop/ipc/page_bridge.h"
#include "platform/desktop/schemes/app_scheme.h"
#include "platform/desktop/schemes/upload_scheme.h"
#include "platform/desktop/windows/crash_reload.h"
#include "platform/desktop/windows/media_policy.h"
#include "platform/desktop/windows/navigation_policy.h"

namespace platform::desktop {

std::unique_ptr<WebWindow> WebWindow::create(const WindowConfig& config, GtkApplication* app, WebKitWebContext* context,
                                             PageBridge& bridge, bool automation, WebKitWebView* related, Load load) {
  GtkWindow* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_application(gtk_window, app);
  gtk_window_set_title(gtk_window, config.title.c_str());
  // The size and its minimum are applied by fit_to_work_area once the window knows its screen.
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_deletable(gtk_window, config.closable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, config.focus);
  if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(gtk_window)))) {
      gtk_widget_set_visual(GTK_WIDGET(gtk_window), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(gtk_window), TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge.attach(content, config.label);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Under automation the pages' console (content-policy refusals included) goes to standard
  // output, where the driver's log keeps it for the end-to-end suites to read.
  if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // Accelerated compositing into an RGBA window draws nothing without a GL-capable compositor
  // (Xvfb, plain X servers); the interface is light enough for the software path.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitWebsitePolicies* policies = new_autoplay_policies();
  // A related view brings its context with it; WebKit refuses both at once.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, related ? "related-view" : "web-context",
                                   related ? static_cast<gpointer>(related) : static_cast<gpointer>(context),
                                   "user-content-manager", content, "settings", settings, "website-policies", policies,
                                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);  // the view holds it
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), config.width, config.height);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
  tag_window_label(view, config.label);
  bridge.accept_handed_bytes(view, config.label);
  apply_navigation_policy(view);
  apply_media_permissions(view);
  reload_when_web_process_dies(view, config.label);

  if (config.hide_on_close) {
    g_signal_connect(gtk_window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                       gtk_widget_hide(widget);
                       return TRUE;
                     }),
                     nullptr);
  }

  auto window = std::make_unique<WebWindow>(config, gtk_window, view, content);
  gtk_widget_show(GTK_WIDGET(view));
  // A hidden window still gets its X window, so its states are in place before it is shown.
  gtk_widget_realize(GTK_WIDGET(gtk_window));
  window->fit_to_work_area();
  g_signal_connect(gtk_window, "configure-event", G_CALLBACK(on_configure), window.get());
  window->set_keep_above(config.always_on_top);
  window->set_sticky(config.visible_on_all_workspaces);
  // Shown before the first load: starting the load launches WebKit's processes, a quarter of a
  // second the window need not wait for to be on screen. The map request is sent now rather than
  // when the main loop next flushes, after that launch.
  if (config.visible) {
    window->show();
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(gtk_window)));
  }
  if (load == Load::Now) window->load();
  return window;
}

void WebWindow::load() {
  std::string uri = std::string(app_origin) + (config_.url.starts_with('/') ? "" : "/") + config_.url;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebWindow::show() {
  if (config_.above_bottom) place_near_bottom(*config_.above_bottom);
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (config_.focus) gtk_window_present(window_);
}

void WebWindow::show_without_focus() {
  // Read when the window is mapped: a window manager then leaves the focus alone.
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_set_focus_on_map(window_, config_.focus);
}

void WebWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}

bool WebWindow::visible() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_));
}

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
  wish_.width = width;
  wish_.height = height;
  fit_to_work_area();
}

WebWindow::Placement WebWindow::measure() const {
  Placement placement;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  placement.monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
  if (!placement.monitor) placement.monitor = gdk_display_get_primary_monitor(display);
  if (!placement.monitor && gdk_display_get_n_monitors(display) > 0)
    placement.monitor = gdk_display_get_monitor(display, 0);
  // The frame is known once the window manager has framed the mapped window (0 without one). A
  // hidden window keeps the frame it last had: shown again it is framed alike, and fitted as if
  // frameless it would come back that much taller than the work area.
  placement.frame = placed_.frame;
  if (gdk_window && gtk_widget_get_mapped(widget)) {
    GdkRectangle outer{};
    gdk_window_get_frame_extents(gdk_window, &outer);
    placement.frame = {std::max(0, outer.width - gdk_window_get_width(gdk_window)),
                       std::max(0, outer.height - gdk_window_get_height(gdk_window))};
  }
  return placement;
}

void WebWindow::fit_to_work_area() {
  placed_ = measure();
  Extent area;
  if (placed_.monitor) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(placed_.monitor, &work);
    area = {work.width, work.height};
  }
  const FittedSize fitted = platform::desktop::fit_to_work_area(wish_, area, placed_.frame);
  if (!gtk_window_get_resizable(window_)) {
    // A fixed-size window takes its size from its content's request.
    gtk_widget_set_size_request(GTK_WIDGET(view_), fitted.width, fitted.height);
    return;
  }
  if (fitted.min_width > 0 || fitted.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = fitted.min_width;
    hints.min_height = fitted.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) gtk_window_set_default_size(window_, fitted.width, fitted.height);
  gtk_window_resize(window_, fitted.width, fitted.height);
}

void WebWindow::place_near_bottom(int margin) {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = measure().monitor;
  if (!monitor) return;
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const Extent frame = placed_.frame;
  const Point at =
      bottom_centre({work.x, work.y, work.width, work.height}, {width + frame.width, height + frame.height}, margin);
  gtk_window_move(window_, at.x, at.y);
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // A resize by the user changes neither: the window keeps the size it was given.
  if (window->measure() != window->placed_) window->fit_to_work_area();
  return FALSE;
}

void WebWindow::write_withdrawn_state() {
  GtkWidget* widget = GTK_WIDGET(window_);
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
    XChangeProperty(xdisplay, xid, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
  }
  XFlush(xdisplay);
}

}  // namespace platform::desktop
