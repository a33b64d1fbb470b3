#pragma once
// The folder of the last image chosen with Browse, kept across runs in the user's settings
// (QSettings: $XDG_CONFIG_HOME/kelmir/kelmir.conf on Linux desktops).

#include <QString>

namespace kelmir {

// The folder to open the file dialog in, or empty when none is known or it is gone.
QString LastImageFolder();
// Remembers the folder that holds path.
void RememberImageFolder(const QString& path);

}  // namespace kelmir
