/*
 * Checks dialog-unit conversion from a font's average size, the pixel grid step, snapping to it,
 * and that the template's controls fit the dialog, do not overlap and carry distinct ids.
 */
#include "app/dialog_template.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kelmir {
namespace {

TEST(DialogUnits, ConvertWithTheFontsAverageWidthAndHeight) {
  // The classic 8-point dialog font: 52 letters in 312 pixels, 13 pixels high.
  const DialogBaseUnits classic = BaseUnits(312, 13);
  EXPECT_EQ(classic.cx, 6);
  EXPECT_EQ(classic.cy, 13);
  EXPECT_EQ(ToPixels(kDialogSize, classic), (DialogRect{0, 0, 558, 310}));
  // The expected values fit x = units × cx / 4 and y = units × cy / 8, rounded down: 315 × 6 / 4 =
  // 472.5 gives 472, and 14 × 13 / 8 = 22.75 gives 22.
  EXPECT_EQ(ToPixels({315, 170, 50, 14}, classic), (DialogRect{472, 276, 75, 22}));
  // The average rounds to the nearest pixel.
  EXPECT_EQ(BaseUnits(337, 14).cx, 6);
  // 338 / 52 is exactly 6.5, so a half rounds up.
  EXPECT_EQ(BaseUnits(338, 14).cx, 7);
}

TEST(DialogUnits, PixelGridIsTheStepThatLandsOnWholeDevicePixels) {
  // Each step times the ratio is whole: 1.5 × 2 = 3 and 1.25 × 4 = 5. 1.1 expects 1, as no step up
  // to 4 lands on a whole number.
  const std::pair<double, int> cases[] = {{1.0, 1}, {2.0, 1}, {3.0, 1}, {1.5, 2}, {2.5, 2},
                                          {1.25, 4}, {1.75, 4}, {1.1, 1}};
  for (const auto& [ratio, grid] : cases) EXPECT_EQ(PixelGrid(ratio), grid) << ratio;
}

TEST(DialogUnits, SnapMovesEachEdgeToTheNearestGridLine) {
  struct Case {
    DialogRect in;
    int grid;
    DialogRect out;
  };
  // Last case: top 6 lies halfway and goes to 8, and bottom 7 also goes to 8, leaving height 0.
  const Case cases[] = {
      {{12, 43, 626, 248}, 1, {12, 43, 626, 248}},
      // Top 43 and bottom 291 move to 44 and 292: the height stays.
      {{12, 43, 626, 248}, 2, {12, 44, 626, 248}},
      {{13, 43, 1, 1}, 2, {14, 44, 0, 0}},
      {{5, 6, 3, 1}, 4, {4, 8, 4, 0}},
  };
  for (const Case& c : cases) {
    const DialogRect snapped = SnapToGrid(c.in, c.grid);
    EXPECT_EQ(snapped, c.out) << c.in.x << "," << c.in.y << " grid " << c.grid;
  }
}

TEST(DialogTemplate, ControlsLieInsideTheDialogAndDoNotOverlap) {
  std::set<int> ids;
  for (const ControlTemplate& c : kDialogControls) {
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_GE(c.rect.x, 0);
    EXPECT_LE(c.rect.x + c.rect.width, kDialogSize.width) << c.name;
    EXPECT_LE(c.rect.y + c.rect.height, kDialogSize.height) << c.name;
    for (const ControlTemplate& d : kDialogControls) {
      if (&c == &d) continue;
      // Edges that only touch count as apart.
      const bool apart = c.rect.x + c.rect.width <= d.rect.x || d.rect.x + d.rect.width <= c.rect.x ||
                         c.rect.y + c.rect.height <= d.rect.y || d.rect.y + d.rect.height <= c.rect.y;
      EXPECT_TRUE(apart) << c.name << " overlaps " << d.name;
    }
  }
  EXPECT_EQ(ids, (std::set<int>{1000, 1001, 1002, 1003, 1004, 1005, 1006}));
}

}  // namespace
}  // namespace kelmir
