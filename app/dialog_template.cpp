/*
 * Puts the template's controls in reading order and turns dialog units into pixels whose edges
 * fall on whole device pixels. BaseUnits measures the font, ToPixels scales a rect by it,
 * PixelGrid picks a step from the device pixel ratio, and SnapToGrid moves each edge onto that
 * step.
 */
#include "app/dialog_template.hpp"

#include <algorithm>
#include <cmath>

namespace kelmir {

std::vector<int> ScreenOrder() {
  std::vector<const ControlTemplate*> controls;
  for (const ControlTemplate& c : kDialogControls) controls.push_back(&c);
  // Stable, so controls at the same point keep their template order.
  std::stable_sort(controls.begin(), controls.end(),
                   [](const ControlTemplate* a, const ControlTemplate* b) {
                     return a->rect.y != b->rect.y ? a->rect.y < b->rect.y : a->rect.x < b->rect.x;
                   });
  std::vector<int> ids;
  for (const ControlTemplate* c : controls) ids.push_back(c->id);
  return ids;
}

DialogBaseUnits BaseUnits(int advanceOf52Letters, int lineHeight) {
  // The advance over 26 is twice the average width, so this rounds it: 350 gives 13, then 7.
  return {(advanceOf52Letters / 26 + 1) / 2, lineHeight};
}

DialogRect ToPixels(const DialogRect& units, DialogBaseUnits base) {
  // Integer division truncates: width 50 at cx 7 gives 87.
  return {units.x * base.cx / 4, units.y * base.cy / 8, units.width * base.cx / 4,
          units.height * base.cy / 8};
}

int PixelGrid(double devicePixelRatio) {
  for (int grid = 1; grid <= 4; ++grid) {
    const double device = grid * devicePixelRatio;
    // At 1.25: steps 1 to 3 give 1.25, 2.5 and 3.75; step 4 gives 5, so 4.
    if (std::abs(device - std::round(device)) < 1e-6) return grid;
  }
  return 1;
}

namespace {

int Snap(int value, int grid) {
  // Halves round up, negative values included.
  return static_cast<int>(std::floor(static_cast<double>(value) / grid + 0.5)) * grid;
}

}  // namespace

DialogRect SnapToGrid(const DialogRect& pixels, int grid) {
  const int left = Snap(pixels.x, grid);
  const int top = Snap(pixels.y, grid);
  // Sizes come from the snapped far edges, so all four edges land on the grid.
  return {left, top, Snap(pixels.x + pixels.width, grid) - left,
          Snap(pixels.y + pixels.height, grid) - top};
}

}  // namespace kelmir
