/*
 * Helps with the dialog's log list box. Lines are appended with the local time stored in their
 * item data. One line or all lines can be copied to the clipboard, the copy keys work through a
 * subclass, and every line can be saved with its time as UTF-8 to a file the operator picks. All
 * state lives in the list itself and is read back through its messages.
 */
#include "win/log_list.hpp"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/catalog.hpp"
#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "common/windows_error.hpp"
#include "presenter/window_displays.hpp"
#include "win/file_filter.hpp"

namespace kelmir {
namespace {

std::wstring LineAt(HWND list, LRESULT index) {
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR) return {};
  // LB_GETTEXT writes a terminating NUL after the text, so the buffer has one extra character,
  // which the resize drops.
  std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line.data()));
  line.resize(static_cast<std::size_t>(length));
  return line;
}

void ToClipboard(HWND owner, const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return;
  if (void* target = GlobalLock(memory); target != nullptr) {
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(memory);
  }
  // Freed here only because no clipboard took the memory.
  if (!OpenClipboard(owner)) {
    GlobalFree(memory);
    return;
  }
  EmptyClipboard();
  // Once set, the clipboard owns the memory.
  if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  CloseClipboard();
}

bool Pressed(int key) { return GetKeyState(key) < 0; }

// Ctrl+C and Ctrl+Insert copy the selected line, as the menu's Copy does. The character Ctrl+C
// also makes is no letter to search the lines for.
LRESULT CALLBACK CopyKeys(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
  const bool ctrlOnly = Pressed(VK_CONTROL) && !Pressed(VK_SHIFT) && !Pressed(VK_MENU);
  if (message == WM_KEYDOWN && ctrlOnly && (wParam == 'C' || wParam == VK_INSERT)) {
    CopyCurrentLine(list);
    return 0;
  }
  if (message == WM_CHAR && wParam == 0x03) return 0;
  // The subclass removes itself as the list is destroyed, then passes the message on.
  if (message == WM_NCDESTROY) RemoveWindowSubclass(list, CopyKeys, 0);
  return DefSubclassProc(list, message, wParam, lParam);
}

// A line's local time as its item data holds it: a FILETIME's 64 bits.
LPARAM LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  FILETIME time{};
  SystemTimeToFileTime(&now, &time);
  // Joins the FILETIME's two halves into one 64-bit value, with the high half shifted up by 32.
  return static_cast<LPARAM>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

std::wstring TimedLine(HWND list, LRESULT index) {
  const auto data = static_cast<ULONGLONG>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  // Splits the item data the way LocalNow joined it: the low 32 bits come first, as FILETIME
  // declares them.
  const FILETIME time{static_cast<DWORD>(data), static_cast<DWORD>(data >> 32)};
  SYSTEMTIME at{};
  FileTimeToSystemTime(&time, &at);
  return SavedLogLine({at.wYear, at.wMonth, at.wDay, at.wHour, at.wMinute, at.wSecond,
                       at.wMilliseconds},
                      LineAt(list, index));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void HandleCopyKeys(HWND list) { SetWindowSubclass(list, CopyKeys, 0, 0); }

void AppendLine(HWND list, const std::wstring& line) {
  const LRESULT index = SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(line.c_str()));
  // The time is kept beside the line, not in its text, so copying gives the bare line and only
  // saving adds the time.
  SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index), LocalNow());
  // Selecting the new line scrolls it into view and makes it the line Copy takes.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::vector<std::wstring> Lines(HWND list) {
  std::vector<std::wstring> lines;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) lines.push_back(LineAt(list, i));
  return lines;
}

void CopyCurrentLine(HWND list) {
  const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (selected != LB_ERR) ToClipboard(GetParent(list), LineAt(list, selected));
}

void CopyAllLines(HWND list) {
  std::wstring all;
  for (const std::wstring& line : Lines(list)) all += line + L"\r\n";
  ToClipboard(GetParent(list), all);
}

std::wstring SaveLogAs(HWND owner, HWND list) {
  wchar_t path[MAX_PATH * 4] = L"kelmir-log.txt";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  const std::wstring filter = WindowsFileFilter(Tr(Text::LogSaveFilter));
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = path;
  dialog.nMaxFile = static_cast<DWORD>(std::size(path));
  dialog.lpstrDefExt = L"txt";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // If the dialog is cancelled, this returns an empty text, as success does, so no message is
  // shown.
  if (!GetSaveFileNameW(&dialog)) return {};
  std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path, L"wb"));
  bool written = file != nullptr;
  const DWORD error = written ? 0 : GetLastError();
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // Lines are still formatted after a failure, but once one write falls short, none of the rest
    // are written.
    const std::string bytes = WideToUtf8(TimedLine(list, i)) + "\n";
    if (written) written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  }
  // The close is checked too, because buffered bytes may only fail then. Release keeps the deleter
  // from closing the file a second time.
  if (file != nullptr && std::fclose(file.release()) != 0) written = false;
  if (written) return {};
  return FormatWide(Tr(Text::LogSaveFailed), path,
                    error != 0 ? Utf8ToWide(WindowsErrorText(error)).c_str() : L"write failed");
}

}  // namespace kelmir
