#pragma once
// The user running this program, as the history records it.

#include <string>

namespace kelmir {

// By name when the system knows one. Linux: the effective user's login name, else "uid N".
// Windows: the account's name (WindowsUserName).
std::string CurrentUserName();

}  // namespace kelmir
