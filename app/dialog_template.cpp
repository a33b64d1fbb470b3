#include "app/dialog_template.hpp"

namespace kelmir {

DialogBaseUnits BaseUnits(int advanceOf52Letters, int lineHeight) {
  return {(advanceOf52Letters / 26 + 1) / 2, lineHeight};
}

DialogRect ToPixels(const DialogRect& units, DialogBaseUnits base) {
  return {units.x * base.cx / 4, units.y * base.cy / 8, units.width * base.cx / 4,
          units.height * base.cy / 8};
}

}  // namespace kelmir
