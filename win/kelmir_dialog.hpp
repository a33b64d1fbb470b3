#pragma once
// kelmir.exe's one window, a Win32 dialog from template 102. It is its presenter's view: the
// procedures do the work, the presenter holds the rules and observes the attempts, the dialog
// only maps what it is told to its controls. Workers reach the controls only through messages
// to the dialog's thread.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "device/hid_device.hpp"
#include "history/history_path.hpp"
#include "history/upload_thread.hpp"
#include "presenter/window_presenter.hpp"
#include "update/updater.hpp"

namespace kelmir {

class KelmirDialog final : private WindowView {
 public:
  // commandLine: split by the shell's rules, program path first.
  KelmirDialog(HINSTANCE module, std::vector<std::string> commandLine);
  ~KelmirDialog() override;
  KelmirDialog(const KelmirDialog&) = delete;
  KelmirDialog& operator=(const KelmirDialog&) = delete;

  // Runs the dialog modally until it is closed.
  void Run();

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool OnCommand(WORD id, WORD code);
  void OnInitDialog();
  void OnBrowse();
  void OnStartUpdate();
  void OnClose(int result);
  // The session ends (after the query allowed it, or forced).
  void OnSessionEnd();
  bool OnPaint();
  void OnLogMenu(LPARAM at);

  // The view of the presenter, on the dialog's thread.
  void OnWindowThread(const std::function<void()>& f) override;
  void AppendLog(const std::wstring& line) override;
  void EnableControl(Control control, bool enabled) override;
  void FocusControl(Control control) override;
  void ShowBusy(bool busy) override;
  void Beep() override { MessageBeep(MB_OK); }
  void ShowTitle(const std::wstring& title) override;
  void ShowBox(const std::wstring& caption, const Notice& notice) override;
  bool Confirm(const std::wstring& caption, const std::wstring& question) override;
  // A box owned by the dialog; the button pressed.
  int Box(const std::wstring& caption, const std::wstring& text, UINT style);
  void ShowProgress(int position) override;
  void ShowElapsed(const std::wstring& text) override;
  void RunTimer(bool run) override;
  // A box left open at the session's end stays: OnSessionEnd waits a bounded time for the worker
  // it holds.
  void DismissMessage() override {}
  void Close() override;

  HWND Item(int id) const { return GetDlgItem(dialog, id); }

  HINSTANCE instance;
  std::vector<std::string> arguments;
  HWND dialog = nullptr;
  DWORD dialogThread = 0;
  HICON appIcon = nullptr;
  bool busy = false;                   // the wait cursor shows
  int pendingFocus = 0;                // the control to focus once the dialog is active again
  CHIDDevice hidDevice;
  // Records go to the central server, when one is configured, from a thread of its own; a
  // problem there never opens a box (kelmir-cli sync --status tells it).
  BackgroundUpload upload{DefaultHistoryPath()};
  const UpdateHistory history{"kelmir", DefaultHistoryPath(), [this] { upload.Wake(); }};
  WindowPresenter presenter{static_cast<WindowView&>(*this)};
  // Its workers report through everything above.
  Updater updater;
};

}  // namespace kelmir
