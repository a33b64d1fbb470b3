#include "app/dialog_template.hpp"

#include <cmath>

namespace kelmir {

DialogBaseUnits BaseUnits(int advanceOf52Letters, int lineHeight) {
  return {(advanceOf52Letters / 26 + 1) / 2, lineHeight};
}

DialogRect ToPixels(const DialogRect& units, DialogBaseUnits base) {
  return {units.x * base.cx / 4, units.y * base.cy / 8, units.width * base.cx / 4,
          units.height * base.cy / 8};
}

int PixelGrid(double devicePixelRatio) {
  for (int grid = 1; grid <= 4; ++grid) {
    const double device = grid * devicePixelRatio;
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
  return {left, top, Snap(pixels.x + pixels.width, grid) - left,
          Snap(pixels.y + pixels.height, grid) - top};
}

}  // namespace kelmir
