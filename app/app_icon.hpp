#pragma once

#include <QIcon>

namespace kelmir {

// The application icon at every size it is drawn in (16 to 256 pixels).
QIcon AppIcon();

}  // namespace kelmir
