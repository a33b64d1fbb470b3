#include "win/open_file_dialog.hpp"

#include <commdlg.h>

#include "common/catalog.hpp"
#include "win/file_filter.hpp"

namespace kelmir {

std::wstring AskImagePath(HWND owner, const std::wstring& folder) {
  // A chosen path holds at most 1299 characters.
  std::wstring path(1300, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  const std::wstring filter = WindowsFileFilter(Tr(Text::ImageOpenFilter));
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  // No file-must-exist flag: a typed name that does not exist fails when it is loaded.
  // OFN_NOCHANGEDIR keeps the process's folder where it was; the image is only ever read, so
  // no read-only box.
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_NOCHANGEDIR |
                 OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&dialog)) return {};
  path.resize(wcslen(path.c_str()));
  return path;
}

}  // namespace kelmir
