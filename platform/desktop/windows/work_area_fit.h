#pragma once
// The size a window is given on the screen it is on: the configured or requested size and minimum
// are a wish, kept as they are; what is applied never exceeds the monitor's work area (the
// screen less panels and docks) minus the window manager's frame, so the whole window, title bar
// included, stays reachable on a small screen and its page scrolls instead.
//
//   auto fitted = fit_to_work_area({500, 850, 460, 850}, {1366, 768}, {0, 37});
//   // fitted.height == 731, fitted.min_height == 731
#include <optional>

namespace platform::desktop {

struct SizeWish {
  int width = 0;
  int height = 0;
  std::optional<int> min_width, min_height;
};

struct Extent {
  int width = 0;
  int height = 0;
  bool operator==(const Extent&) const = default;
};

struct FittedSize {
  int width = 0;
  int height = 0;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
};

// `area`: the monitor's work area; `frame`: what the window manager's decorations add (0 × 0
// when unknown or undecorated). Every result is at least 1 × 1 for a size and at most the room.
FittedSize fit_to_work_area(const SizeWish& wish, Extent area, Extent frame);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Where a window of `outer` size (frame included) goes to sit centred near the bottom of `area`,
// `margin` above its bottom edge: clear of the text being typed, which is seldom that low. It
// stays inside the area when the area is small.
//
//   bottom_centre({0, 0, 1366, 740}, {240, 80}, 48)   // {563, 612}
Point bottom_centre(Rect area, Extent outer, int margin);

}  // namespace platform::desktop
