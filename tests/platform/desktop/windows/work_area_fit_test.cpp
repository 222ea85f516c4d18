// The size a window gets on its screen: the wish as configured or asked for, never more than the
// work area less the window manager's frame; and the place of a window kept near the bottom.
#include "platform/desktop/windows/work_area_fit.h"

#include <gtest/gtest.h>

namespace {

using platform::desktop::Extent;
using platform::desktop::fit_to_work_area;
using platform::desktop::Point;
using platform::desktop::SizeWish;

// Each axis is limited by the work area less the frame, and a minimum larger than the limit comes
// down with it. With a 740-pixel area and a 37-pixel frame the limit is 740 - 37 = 703, so height
// and minimum height of 850 both become 703. On 1024 pixels the wish of 1100 is cut but the
// minimum of 850 still fits and stays.
TEST(WorkAreaFit, KeepsTheWishWhereItFitsAndClampsWhereItDoesNot) {
  struct Case {
    const char* what;
    SizeWish wish;
    Extent area, frame;
    // A missing minimum in the wish is expected back as 0.
    int width, height, min_width, min_height;
  };
  const Case cases[] = {
      {"main on a tall screen", {500, 850, 460, 850}, {1920, 1080}, {0, 0}, 500, 850, 460, 850},
      {"main on a 768-pixel screen", {500, 850, 460, 850}, {1366, 768}, {0, 0}, 500, 768, 460, 768},
      {"the history height on a 768-pixel screen", {500, 1100, 460, 850}, {1366, 768}, {0, 0}, 500, 768, 460, 768},
      {"the history height on 1024 pixels", {500, 1100, 460, 850}, {1280, 1024}, {0, 0}, 500, 1024, 460, 850},
      {"a panel and a title bar take their share", {500, 850, 460, 850}, {1366, 740}, {2, 37}, 500, 703, 460, 703},
      {"a narrow screen clamps the width and its minimum",
       {500, 600, 460, std::nullopt},
       {400, 900},
       {0, 0},
       400,
       600,
       400,
       0},
      {"no minimum stays none", {240, 80, std::nullopt, std::nullopt}, {1366, 768}, {0, 0}, 240, 80, 0, 0},
      {"an unknown work area limits nothing", {500, 1100, 460, 850}, {0, 0}, {0, 0}, 500, 1100, 460, 850},
      {"a frame larger than the screen leaves one pixel", {500, 850, 460, 850}, {1366, 30}, {0, 40}, 500, 1, 460, 1},
  };
  for (const auto& c : cases) {
    auto fitted = fit_to_work_area(c.wish, c.area, c.frame);
    EXPECT_EQ(fitted.width, c.width) << c.what;
    EXPECT_EQ(fitted.height, c.height) << c.what;
    EXPECT_EQ(fitted.min_width, c.min_width) << c.what;
    EXPECT_EQ(fitted.min_height, c.min_height) << c.what;
  }
}

// The row with the bottom panel gives x = (1366 - 240) / 2 = 563 and y = 740 - 80 - 48 = 612. On
// the second monitor the area's own corner is added: 1920 + 520 = 2440 and 30 + 994 - 80 - 48 =
// 896.
TEST(BottomCentre, CentredAboveTheBottomOfTheWorkAreaAndInsideIt) {
  struct Case {
    const char* what;
    platform::desktop::Rect area;
    Extent outer;
    int margin;
    Point at;
  };
  // In the third row plain centring would give x = 80, left of the area's edge at 100, so the
  // corner wins.
  const Case cases[] = {
      {"a 768-pixel screen with a bottom panel", {0, 0, 1366, 740}, {240, 80}, 48, {563, 612}},
      {"a second monitor to the right, a panel at its top", {1920, 30, 1280, 994}, {240, 80}, 48, {2440, 896}},
      {"an area smaller than the window keeps its top-left corner on it", {100, 50, 200, 60}, {240, 80}, 48, {100, 50}},
      {"a negative margin counts as none", {0, 0, 1000, 500}, {240, 80}, -5, {380, 420}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::desktop::bottom_centre(c.area, c.outer, c.margin), c.at) << c.what;
}

}  // namespace
