/*
 * Windows version of LookAt, through the wide API with the path converted from UTF-8. Attributes
 * only tell a folder from anything else, so this version never reports Fifo, Socket, Device or
 * Other. A missing file or a missing path both give Missing.
 */
#include "history/file_kind.hpp"

#include <windows.h>

#include "common/text.hpp"
#include "common/windows_error.hpp"

namespace kelmir {

FileLook LookAt(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD failure = GetLastError();
    if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) {
      return {FileKind::Missing, {}};
    }
    return {FileKind::Unknown, WindowsErrorText(failure)};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileKind::Folder, {}};
  return {FileKind::Regular, {}};
}

}  // namespace kelmir
