/*
 * On Windows, finds the system-wide configuration file under the ProgramData known folder; empty
 * text when the folder can't be found.
 */
#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "common/text.hpp"
#include "history/server_settings.hpp"

namespace kelmir {
namespace {

struct TaskMemFree {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

}  // namespace

std::string DefaultServerConfigPath() {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &folder);
  // Owning the buffer before checking the result frees it with CoTaskMemFree on every return, the
  // failing one included.
  const std::unique_ptr<wchar_t, TaskMemFree> owned(folder);
  if (FAILED(result) || folder == nullptr) return {};
  return WideToUtf8(std::wstring(folder) + L"\\Kelmir\\kelmir.conf");
}

}  // namespace kelmir
