// window_probe.exe TITLE [ACTION]: prints what kelmir.exe's window titled TITLE shows, for the end-to-end
// test that drives it with the keyboard: the three buttons' states, the focused control, the path, the elapsed time,
// the bar's position, the open message box owned by the window, and the log's lines. One item
// per line, in UTF-8; exits 1 when no such window exists. ACTION instead: --close closes it as its
// close box does; --clipboard prints the clipboard's text; --query-end-session asks it whether
// the session may end and prints "session end: allowed" or "refused"; --end-session tells it the
// session ends, and returns once it has handled that.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "common/text.hpp"
#include "win/resource_ids.h"

namespace {

void Print(const std::wstring& line) {
  const std::string bytes = kelmir::WideToUtf8(line) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

// By message: GetWindowTextW does not ask a control of another process for its text.
std::wstring Text(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::wstring ListLine(HWND list, WPARAM index) {
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, index, 0);
  if (length == LB_ERR) return {};
  std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(line.data()));
  line.resize(static_cast<std::size_t>(length));
  return line;
}

struct DialogSearch {
  const wchar_t* title;
  HWND dialog = nullptr;
};

// The window itself, not one of its message boxes, which have the same class and caption.
BOOL CALLBACK FindDialog(HWND window, LPARAM search) {
  auto* s = reinterpret_cast<DialogSearch*>(search);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (GetWindow(window, GW_OWNER) != nullptr || std::wstring(className) != L"#32770" ||
      Text(window) != s->title) {
    return TRUE;
  }
  s->dialog = window;
  return FALSE;
}

struct BoxSearch {
  HWND owner;
  HWND box = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM search) {
  auto* s = reinterpret_cast<BoxSearch*>(search);
  if (GetWindow(window, GW_OWNER) != s->owner || !IsWindowVisible(window)) return TRUE;
  s->box = window;
  return FALSE;
}

void PrintClipboard() {
  if (!OpenClipboard(nullptr)) return;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data)); text != nullptr) {
      Print(L"clipboard: " + std::wstring(text));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
}

// The actions; false for an unknown one.
bool Act(HWND dialog, const std::wstring& action) {
  if (action == L"--close") {  // as the close box does
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (action == L"--clipboard") {
    PrintClipboard();
  } else if (action == L"--query-end-session") {
    const LRESULT allowed = SendMessageW(dialog, WM_QUERYENDSESSION, 0, 0);
    Print(allowed != FALSE ? L"session end: allowed" : L"session end: refused");
  } else if (action == L"--end-session") {
    SendMessageW(dialog, WM_ENDSESSION, TRUE, 0);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) return 2;
  DialogSearch found{argv[1]};
  EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&found));
  HWND dialog = found.dialog;
  if (dialog == nullptr) return 1;
  if (argc == 3) return Act(dialog, argv[2]) ? 0 : 2;
  const auto enabled = [&](int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) ? L"1" : L"0"; };
  Print(std::wstring(L"buttons: ") + enabled(IDC_BROWSE) + enabled(IDC_UPDATE) + enabled(IDC_CONNECT));
  Print(L"path: " + Text(GetDlgItem(dialog, IDC_PATH)));
  Print(L"time: " + Text(GetDlgItem(dialog, IDC_TIME)));
  const LRESULT position = SendMessageW(GetDlgItem(dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0);
  Print(L"progress: " + std::to_wstring(position));
  GUITHREADINFO thread{};
  thread.cbSize = sizeof(thread);
  if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread) &&
      thread.hwndFocus != nullptr) {
    Print(L"focus: " + std::to_wstring(GetDlgCtrlID(thread.hwndFocus)));
  }
  BoxSearch search{dialog};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  if (search.box != nullptr) {
    // A message box's text is its static control 0xFFFF.
    Print(L"box: " + Text(search.box) + L"|" + Text(GetDlgItem(search.box, 0xFFFF)));
  }
  HWND list = GetDlgItem(dialog, IDC_LOG);
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  Print(L"selected: " + std::to_wstring(SendMessageW(list, LB_GETCURSEL, 0, 0)) + L"/" +
        std::to_wstring(count));
  for (LRESULT i = 0; i < count; ++i) Print(L"log: " + ListLine(list, static_cast<WPARAM>(i)));
  return 0;
}
