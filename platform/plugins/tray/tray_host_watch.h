#pragma once
// Whether a tray host (a StatusNotifierWatcher) owns its name on the session bus, followed from
// the bus's own name-owner signals. Main thread only.
#include <glib.h>

namespace platform::plugins {

class TrayHostWatch {
 public:
  TrayHostWatch();
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  bool present() const { return present_; }

 private:
  guint watch_ = 0;
  bool present_ = false;
};

}  // namespace platform::plugins
