/*
 * Windows renaming and removal through the wide API. Errors are described by WindowsErrorText.
 */
#include <windows.h>

#include "common/text.hpp"
#include "common/windows_error.hpp"
#include "history/set_aside.hpp"

namespace kelmir {

bool RenameFile(const std::string& from, const std::string& to, std::string& error) {
  // Without MOVEFILE_REPLACE_EXISTING, an existing target fails the move.
  if (MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), 0) != 0) return true;
  error = "rename " + from + ": " + WindowsErrorText(GetLastError());
  return false;
}

bool RemoveFile(const std::string& path, std::string& error) {
  // Deletes the file named by the UTF-16 form of the path.
  if (DeleteFileW(Utf8ToWide(path).c_str()) != 0) return true;
  error = "remove " + path + ": " + WindowsErrorText(GetLastError());
  return false;
}

}  // namespace kelmir
