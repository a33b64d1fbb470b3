/*
 * Stores, under the current user's registry, the folder of the last chosen image, and reads it
 * back; a folder that is gone or is not a directory reads as empty.
 */
#include "win/image_folder.hpp"

#include <windows.h>

namespace kelmir {
namespace {

constexpr const wchar_t* kKey = L"Software\\Kelmir";
constexpr const wchar_t* kValue = L"ImageFolder";

}  // namespace

std::wstring LastImageFolder() {
  wchar_t folder[32768] = {};
  // RegGetValueW takes the buffer's size in bytes and, with RRF_RT_REG_SZ, accepts only a string
  // value.
  DWORD bytes = sizeof(folder);
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_SZ, nullptr, folder, &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  const DWORD attributes = GetFileAttributesW(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {};
  }
  return folder;
}

void RememberImageFolder(const std::wstring& path) {
  const auto slash = path.rfind(L'\\');
  // A path without a backslash has no folder to remember.
  if (slash == std::wstring::npos) return;
  const std::wstring folder = path.substr(0, slash);
  // A setting only: Browse works as well without it.
  RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_SZ, folder.c_str(),
                  static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

}  // namespace kelmir
