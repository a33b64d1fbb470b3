/*
 * Asks the system for the account name in two calls, first for its size and then for its text.
 */
#include "common/windows_user.hpp"

#include <windows.h>

#include "common/text.hpp"
#include "common/user_name.hpp"

namespace kelmir {

std::string WindowsUserName() {
  DWORD size = 0;
  GetUserNameW(nullptr, &size);  // fails, giving the size with its NUL
  if (size == 0) return "unknown user";
  std::wstring name(size, L'\0');
  if (!GetUserNameW(name.data(), &size) || size == 0) return "unknown user";
  // After success the size still counts the terminating NUL, so dropping one leaves only the name.
  name.resize(size - 1);
  return WideToUtf8(name);
}

std::string CurrentUserName() { return WindowsUserName(); }

}  // namespace kelmir
