/*
 * Turns a Windows error code into the system's own message in UTF-8, with the code appended in
 * decimal.
 */
#include "common/windows_error.hpp"

#include <windows.h>

#include <memory>

#include "common/text.hpp"

namespace kelmir {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

}  // namespace

std::string WindowsErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Owns the buffer the system allocated and releases it with LocalFree when the function returns.
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : L"unknown error";
  // System messages end in a period and a line end, so the code can follow directly:
  // "...specified.\r\n" becomes "...specified".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' ||
                           text.back() == L' ')) {
    text.pop_back();
  }
  return WideToUtf8(text) + " (error " + std::to_string(code) + ")";
}

}  // namespace kelmir
