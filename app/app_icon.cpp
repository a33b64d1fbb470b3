/*
 * Builds the application icon from six resource images, each registered at its size.
 */
#include "app/app_icon.hpp"

namespace kelmir {

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/kelmir-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace kelmir
