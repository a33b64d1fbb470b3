#pragma once
// kelmir.exe's one window, a Win32 dialog from template 102. It is the procedures' operator
// surface and its presenter's view: the procedures do the work, the presenter holds the rules,
// the dialog only maps both to its controls. Workers reach the controls only through messages
// to the dialog's thread.

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "device/hid_device.hpp"
#include "history/history_path.hpp"
#include "history/upload_thread.hpp"
#include "presenter/window_presenter.hpp"
#include "presenter/worker_thread.hpp"
#include "update/updater.hpp"

namespace kelmir {

class KelmirDialog final : public OperatorSurface, private WindowView {
 public:
  // commandLine: split by the shell's rules, program path first.
  KelmirDialog(HINSTANCE module, std::vector<std::string> commandLine);
  ~KelmirDialog() override;
  KelmirDialog(const KelmirDialog&) = delete;
  KelmirDialog& operator=(const KelmirDialog&) = delete;

  // Runs the dialog modally until it is closed.
  void Run();

  // Callable from the dialog's thread and from the workers; each returns once applied.
  void AppendLog(const std::wstring& line) override;
  void ShowMessage(const std::wstring& text) override;
  void ShowNotice(const Notice& notice) override;
  void EnableUpdate(bool enabled) override;
  void SetProgress(const Progress& progress) override;
  void StartTimer() override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool OnCommand(WORD id, WORD code);
  void OnInitDialog();
  void OnBrowse();
  void OnConnect();
  void OnConnectEnded(bool connected);
  void OnStartUpdate();
  void OnClose(int result);
  // The session ends (after the query allowed it, or forced).
  void OnSessionEnd();
  bool OnPaint();
  void OnLogMenu(LPARAM at);

  // The view of the presenter, on the dialog's thread.
  void EnableControl(Control control, bool enabled) override;
  void FocusControl(Control control) override;
  void ShowBusy(bool busy) override;
  void Beep() override { MessageBeep(MB_OK); }
  bool Confirm(const std::wstring& question) override;
  // A box owned by the dialog, its caption the title; the button pressed.
  int Box(const std::wstring& text, UINT style);
  void ShowElapsed(const std::wstring& text) override;
  void RunTimer(bool run) override;
  // A box left open at the session's end stays: OnSessionEnd waits a bounded time for the worker
  // it holds.
  void DismissMessage() override {}
  void Close() override;

  // Runs f on the dialog's thread and returns once it has run.
  void OnDialogThread(const std::function<void()>& f);
  HWND Item(int id) const { return GetDlgItem(dialog, id); }

  HINSTANCE instance;
  std::vector<std::string> arguments;
  HWND dialog = nullptr;
  DWORD dialogThread = 0;
  HICON appIcon = nullptr;
  bool busy = false;                   // the wait cursor shows
  int pendingFocus = 0;                // the control to focus once the dialog is active again
  std::atomic<int> shownProgress{-1};  // the last position handed to the bar
  CHIDDevice hidDevice;
  // Records go to the central server, when one is configured, from a thread of its own; a
  // problem there never opens a box (kelmir-cli sync --status tells it).
  BackgroundUpload upload{DefaultHistoryPath()};
  const UpdateHistory history{"kelmir", DefaultHistoryPath(), [this] { upload.Wake(); }};
  WindowPresenter presenter{static_cast<WindowView&>(*this)};
  // Its worker reports through everything above.
  Updater updater;
  // Last, so that it goes first: Connect's worker uses the updater.
  WorkerThread connectWorker;
};

}  // namespace kelmir
