#pragma once
// The folder of the last image chosen, so that Browse opens there next time: the value
// ImageFolder under HKCU\Software\Kelmir.

#include <string>

namespace kelmir {

// The remembered folder, or empty when none is remembered or it no longer exists.
std::wstring LastImageFolder();
// Remembers the folder of path (the text before its last backslash).
void RememberImageFolder(const std::wstring& path);

}  // namespace kelmir
