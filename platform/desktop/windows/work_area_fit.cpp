#include "platform/desktop/windows/work_area_fit.h"

#include <algorithm>

namespace platform::desktop {

FittedSize fit_to_work_area(const SizeWish& wish, Extent area, Extent frame) {
  // A work area not known (0) limits nothing.
  const auto room = [](int area_side, int frame_side) {
    return area_side > 0 ? std::max(1, area_side - std::max(0, frame_side)) : 0;
  };
  const int room_width = room(area.width, frame.width);
  const int room_height = room(area.height, frame.height);
  const auto fit = [](int wished, int limit) { return limit > 0 ? std::min(wished, limit) : wished; };
  FittedSize fitted;
  fitted.width = std::max(1, fit(wish.width, room_width));
  fitted.height = std::max(1, fit(wish.height, room_height));
  fitted.min_width = std::max(0, fit(wish.min_width.value_or(0), room_width));
  fitted.min_height = std::max(0, fit(wish.min_height.value_or(0), room_height));
  return fitted;
}

Point bottom_centre(Rect area, Extent outer, int margin) {
  const int x = area.x + (area.width - outer.width) / 2;
  const int y = area.y + area.height - outer.height - std::max(0, margin);
  // Never above or left of the area: its top-left corner is what must stay on screen.
  return {std::max(area.x, x), std::max(area.y, y)};
}

}  // namespace platform::desktop
