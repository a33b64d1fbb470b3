#pragma once
// The Windows account running this program (Windows only).

#include <string>

namespace kelmir {

// GetUserNameW's name in UTF-8; "unknown user" when the system gives none.
std::string WindowsUserName();

}  // namespace kelmir
