#pragma once
// One window of the application: a GtkWindow holding one WebKitWebView, addressed by label.
// Main thread only. The web view has its own user content manager, so a message from the page
// is known to come from this window and no other.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/desktop/windows/window_config.h"
#include "platform/desktop/windows/work_area_fit.h"

namespace platform::desktop {

class PageBridge;

class WebWindow {
 public:
  enum class Load { Now, Later };

  // Builds the window and its web view in `context` as `config` says, with the page bridge
  // attached and the navigation policy applied, shows the window when `config.visible` and,
  // with `Load::Now`, starts loading `config.url` of the embedded interface (`Load::Later`
  // leaves that to a call of `load`). `automation` marks the view as driven by
  // WebKitWebDriver. A `related` view's web process is shared rather than a new one started.
  // Main thread.
  static std::unique_ptr<WebWindow> create(const WindowConfig& config, GtkApplication* app, WebKitWebContext* context,
                                           PageBridge& bridge, bool automation, WebKitWebView* related = nullptr,
                                           Load load = Load::Now);

  WebWindow(WindowConfig config, GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content)
      : config_(std::move(config)),
        window_(window),
        view_(view),
        content_(content),
        wish_{config_.width, config_.height, config_.min_width, config_.min_height} {}

  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitUserContentManager* content() const { return content_; }

  bool keep_above() const { return keep_above_; }
  bool sticky() const { return sticky_; }

  // Starts loading the window's page, `config.url` of the embedded interface.
  void load();
  // Maps the window; it takes the focus when its configuration says so.
  void show();
  // Maps the window and leaves the keyboard focus where it is, with or without a window manager:
  // the user may be typing into another application.
  void show_without_focus();
  void hide();
  bool visible() const;
  // Gives the window the keyboard focus when it is shown; a hidden window stays hidden.
  void focus();
  void set_keep_above(bool on);
  void set_sticky(bool on);
  // The size wished for; what the window gets is fitted to the work area of its monitor.
  void set_size(int width, int height);
  // Applies the wished size and minimum, fitted to the work area of the monitor the window is on
  // less the window manager's frame. Done at creation, on every set_size, and again when the
  // window changes monitor or its frame becomes known.
  void fit_to_work_area();

 private:
  // EWMH lets a client write _NET_WM_STATE itself while the window is withdrawn; GTK only
  // writes it when mapping, so a hidden window would not carry its states until then.
  void write_withdrawn_state();
  void place_near_bottom(int margin);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);

  // What fit_to_work_area last measured, to refit only when one of them changes.
  struct Placement {
    GdkMonitor* monitor = nullptr;
    Extent frame;
    bool operator==(const Placement&) const = default;
  };
  Placement measure() const;

  WindowConfig config_;
  GtkWindow* window_;
  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  bool keep_above_ = false;
  bool sticky_ = false;
  SizeWish wish_;
  Placement placed_;
};

}  // namespace platform::desktop
