#pragma once
// How a window is created. Logical pixels; optional sizes absent mean "no limit".
#include <optional>
#include <string>

namespace platform::desktop {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url = "/";  // a path of the embedded interface
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height;
  bool resizable = true;
  bool closable = true;
  // Closing (the frame's close button, Alt+F4, the window manager's delete) only hides the
  // window: its page lives on, with whatever runs in it.
  bool hide_on_close = false;
  bool decorations = true;
  bool transparent = false;  // an RGBA visual and a transparent page background
  bool visible = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool focus = true;    // takes the focus when shown
  bool center = false;  // placed in the middle of the screen when first shown
  // Shown centred near the bottom of the work area of the monitor under the pointer, this many
  // pixels above its bottom edge, every time (rather than wherever the window manager puts it).
  std::optional<int> above_bottom;
};

}  // namespace platform::desktop
