/*
 * Windows version of where the history lives and how its folders are made. The base is the local
 * application data folder, with the LOCALAPPDATA variable as a fallback. Folder creation skips the
 * drive, share or long-path prefix that cannot be created.
 */
#include "history/history_path.hpp"

#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "common/text.hpp"
#include "common/windows_error.hpp"

namespace kelmir {
namespace {

struct TaskMemFree {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

// The shell's answer is owned at once, so it is freed on every path, including failure.
std::wstring LocalAppData() {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  const std::unique_ptr<wchar_t, TaskMemFree> owned(folder);
  if (SUCCEEDED(result) && folder != nullptr && folder[0] != L'\0') return folder;
  // The variable, where the shell can't tell (a service without a profile, say).
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
  // On success the length excludes the terminator, e.g. size 20 gives length 19. If the variable
  // grew between the calls, the length is not below size and the value is emptied.
  value.resize(length < size ? length : 0);
  return value;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Where the folders to make begin: after "C:\", "\\server\share\" or "\\?\C:\".
std::size_t FirstFolderEnd(const std::string& path) {
  std::size_t start = 0;
  if (path.rfind("\\\\?\\", 0) == 0) start = 4;
  if (path.size() >= start + 2 && path[start + 1] == ':') return path.find_first_of("\\/", start + 3);
  if (start == 0 && path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const std::size_t share = path.find_first_of("\\/", 2);
    const std::size_t shareEnd = share == std::string::npos ? share : path.find_first_of("\\/", share + 1);
    return shareEnd == std::string::npos ? shareEnd : path.find_first_of("\\/", shareEnd + 1);
  }
  return path.find_first_of("\\/", start + 1);
}

}  // namespace

std::string DefaultHistoryPath() {
  const std::wstring folder = LocalAppData();
  if (folder.empty()) return {};
  // Empty when no local application data folder is known.
  return WideToUtf8(folder) + "\\Kelmir\\history.sqlite3";
}

// Nothing is made when FirstFolderEnd finds no separator, e.g. for a bare file name.
bool MakeParentFolders(const std::string& path, std::string& error) {
  for (std::size_t separator = FirstFolderEnd(path); separator != std::string::npos;
       separator = path.find_first_of("\\/", separator + 1)) {
    const std::string folder = path.substr(0, separator);
    // The profile's folder is the owner's already; a new one inherits its permissions.
    if (CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr)) continue;
    const DWORD failure = GetLastError();
    if (failure == ERROR_ALREADY_EXISTS) continue;
    error = "CreateDirectory " + folder + ": " + WindowsErrorText(failure);
    return false;
  }
  return true;
}

}  // namespace kelmir
