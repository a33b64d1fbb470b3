#include "win/kelmir_dialog.hpp"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <csignal>
#include <utility>

#include "presenter/command_line.hpp"
#include "common/catalog.hpp"
#include "common/text.hpp"
#include "config/resources.hpp"
#include "presenter/window_displays.hpp"
#include "win/accessible_names.hpp"
#include "win/image_folder.hpp"
#include "win/log_list.hpp"
#include "win/open_file_dialog.hpp"
#include "win/resource_ids.h"

namespace kelmir {
namespace {

constexpr UINT kTimerPeriodMs = kElapsedTimerPeriodMs;
constexpr UINT_PTR kTimerId = 0;
// A call to run on the dialog's thread, sent, so the worker waits for it.
constexpr UINT kRunOnDialogThread = WM_APP + 1;
// At the session's end, the longest wait for the update to stop: a box the operator left open
// holds its worker, and the system ends the process after its own wait anyway.
constexpr DWORD kSessionEndWaitMs = 20000;

// Where the log's menu opens from the keyboard: below the selected line while it is in view,
// otherwise at the list's corner. Screen coordinates.
POINT LogMenuPoint(HWND list) {
  RECT client{};
  GetClientRect(list, &client);
  RECT line{};
  const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
  POINT point{0, 0};
  if (selected != LB_ERR &&
      SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(selected),
                   reinterpret_cast<LPARAM>(&line)) != LB_ERR &&
      line.bottom > client.top && line.top < client.bottom) {
    point = {line.left, std::min(line.bottom, client.bottom)};
  }
  ClientToScreen(list, &point);
  return point;
}

int ControlId(Control control) {
  return control == Control::Browse   ? IDC_BROWSE
         : control == Control::Update ? IDC_UPDATE
                                      : IDC_CONNECT;
}

}  // namespace

KelmirDialog::KelmirDialog(HINSTANCE module, std::vector<std::string> commandLine)
    : instance(module), arguments(std::move(commandLine)), updater(hidDevice, presenter) {
  updater.SetObserver(presenter);
  updater.SetHistory(&history);
  // The added texts in the language of the description the system's language picks.
  SetTextLanguage(UserLanguage());
}

KelmirDialog::~KelmirDialog() {
  // The window closes only once no worker runs; these find nothing left to wait for.
  updater.JoinWorker();
  if (appIcon != nullptr) DestroyIcon(appIcon);
}

void KelmirDialog::Run() {
  dialogThread = GetCurrentThreadId();
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_KELMIR), nullptr, &KelmirDialog::DialogProc,
                  reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK KelmirDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    reinterpret_cast<KelmirDialog*>(lParam)->dialog = dialog;
  }
  auto* self = reinterpret_cast<KelmirDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return self != nullptr ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR KelmirDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_TIMER:
      presenter.TimerTick(updater);
      return TRUE;
    case WM_PAINT:
      return OnPaint() ? TRUE : FALSE;
    case WM_ACTIVATE:
      // After the dialog manager has given the focus back to where it was.
      if (LOWORD(wParam) != WA_INACTIVE && pendingFocus != 0) {
        PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(pendingFocus)), TRUE);
        pendingFocus = 0;
      }
      return FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(appIcon);
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) != Item(IDC_LOG)) return FALSE;
      OnLogMenu(lParam);
      return TRUE;
    case WM_SETCURSOR:
      if (!busy) return FALSE;
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case kRunOnDialogThread:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return TRUE;
    case WM_QUERYENDSESSION:
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, presenter.SessionMayEnd(updater) ? TRUE : FALSE);
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != 0) OnSessionEnd();
      return TRUE;
    default:
      return FALSE;
  }
}

bool KelmirDialog::OnCommand(WORD id, WORD code) {
  // The buttons send only clicks; the list's and the edit's notifications carry other ids.
  static_cast<void>(code);
  switch (id) {
    case IDC_BROWSE: OnBrowse(); return true;
    case IDC_UPDATE: OnStartUpdate(); return true;
    case IDC_CONNECT: presenter.ConnectPressed(updater); return true;
    case IDOK: OnClose(IDOK); return true;
    case IDCANCEL: OnClose(IDCANCEL); return true;
    case IDM_COPY: CopyCurrentLine(Item(IDC_LOG)); return true;
    case IDM_COPY_ALL: CopyAllLines(Item(IDC_LOG)); return true;
    case IDM_SAVE_LOG: {
      const std::wstring failure = SaveLogAs(dialog, Item(IDC_LOG));
      if (!failure.empty()) presenter.ShowMessage(failure);
      return true;
    }
    default: return false;
  }
}

void KelmirDialog::OnInitDialog() {
  appIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_KELMIR), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON),
                                          GetSystemMetrics(SM_CYICON), 0));
  SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon));
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIcon));
  HandleCopyKeys(Item(IDC_LOG));
  // Without the system's annotation service the controls keep the names the system gives them.
  static_cast<void>(AnnotateControls(dialog));
  if (!updater.LoadConfiguration().loaded) return;
  SendMessageW(Item(IDC_PROGRESS), PBM_SETRANGE32, 0, kProgressBarMax);
  presenter.ConfigLoaded(updater.Config());
  updater.SetDebugMode(DebugSwitch(arguments));
}

void KelmirDialog::OnWindowThread(const std::function<void()>& f) {
  if (GetCurrentThreadId() == dialogThread) {
    f();
  } else {
    SendMessageW(dialog, kRunOnDialogThread, 0, reinterpret_cast<LPARAM>(&f));
  }
}

void KelmirDialog::AppendLog(const std::wstring& line) { AppendLine(Item(IDC_LOG), line); }

void KelmirDialog::ShowTitle(const std::wstring& title) { SetWindowTextW(dialog, title.c_str()); }

void KelmirDialog::ShowBox(const std::wstring& caption, const Notice& notice) {
  const UINT icon = notice.icon == MessageIcon::Information ? MB_ICONINFORMATION
                    : notice.icon == MessageIcon::Error     ? MB_ICONERROR
                                                            : MB_ICONWARNING;
  Box(caption, notice.Text(), MB_OK | icon);
}

bool KelmirDialog::Confirm(const std::wstring& caption, const std::wstring& question) {
  return Box(caption, question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

int KelmirDialog::Box(const std::wstring& caption, const std::wstring& text, UINT style) {
  // A box waits for the operator, not for the device: no wait cursor over it.
  const bool wasBusy = std::exchange(busy, false);
  const int pressed = MessageBoxW(dialog, text.c_str(), caption.c_str(), style);
  busy = wasBusy;
  return pressed;
}

void KelmirDialog::ShowProgress(int position) {
  SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void KelmirDialog::ShowElapsed(const std::wstring& text) {
  SetDlgItemTextW(dialog, IDC_TIME, text.c_str());
}

void KelmirDialog::RunTimer(bool run) {
  if (run) {
    SetTimer(dialog, kTimerId, kTimerPeriodMs, nullptr);
  } else {
    KillTimer(dialog, kTimerId);
  }
}

void KelmirDialog::Close() { EndDialog(dialog, IDCANCEL); }

void KelmirDialog::EnableControl(Control control, bool enabled) {
  const int id = ControlId(control);
  // A disabled control that keeps the focus leaves the keyboard with nowhere to go: the log takes it.
  if (!enabled && GetFocus() == Item(id)) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_LOG)), TRUE);
  }
  EnableWindow(Item(id), enabled ? TRUE : FALSE);
}

void KelmirDialog::FocusControl(Control control) {
  const int id = ControlId(control);
  // While a box is open its owner is disabled: focusing now would take the activation from
  // the box, so the focus waits for the dialog's activation once the box has closed.
  if (!IsWindowEnabled(dialog)) {
    pendingFocus = id;
    return;
  }
  pendingFocus = 0;
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
}

void KelmirDialog::ShowBusy(bool on) {
  busy = on;
  // The cursor changes at once, not at the mouse's next move.
  POINT at{};
  GetCursorPos(&at);
  SetCursorPos(at.x, at.y);
}

void KelmirDialog::OnBrowse() {
  const std::wstring path = AskImagePath(dialog, LastImageFolder());
  if (path.empty()) return;
  RememberImageFolder(path);
  SetDlgItemTextW(dialog, IDC_PATH, path.c_str());
  presenter.BrowseEnded(Chosen(updater.Browse(WideToUtf8(path))));
}

void KelmirDialog::OnStartUpdate() {
  // A disabled button passes the focus on along the tab order, into the path field; the log is
  // where the update shows.
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_LOG)), TRUE);
  presenter.UpdatePressed(updater);
}

void KelmirDialog::OnClose(int result) {
  if (presenter.CloseCommand(updater)) EndDialog(dialog, result);
}

void KelmirDialog::OnSessionEnd() {
  // The process ends soon after this returns, refused or not: a running update stops as at
  // SIGTERM on Linux, between two transactions, and this waits until its worker has ended,
  // serving the messages the worker sends meanwhile.
  presenter.StopSignal(SIGTERM, updater);
  MSG message{};
  const ULONGLONG until = GetTickCount64() + kSessionEndWaitMs;
  while ((updater.Updating() || updater.WorkerRunning()) &&
         GetTickCount64() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kTimerPeriodMs, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

bool KelmirDialog::OnPaint() {
  if (!IsIconic(dialog)) return false;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(dialog, &paint);
  SendMessageW(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client{};
  GetClientRect(dialog, &client);
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, appIcon);
  EndPaint(dialog, &paint);
  return true;
}

void KelmirDialog::OnLogMenu(LPARAM at) {
  POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  if (point.x == -1 && point.y == -1) point = LogMenuPoint(Item(IDC_LOG));
  HMENU menu = CreatePopupMenu();
  const bool any = SendMessageW(Item(IDC_LOG), LB_GETCOUNT, 0, 0) > 0;
  const UINT enabled = any ? MF_ENABLED : MF_GRAYED;
  AppendMenuW(menu, MF_STRING | enabled, IDM_COPY, Tr(Text::LogCopy));
  AppendMenuW(menu, MF_STRING | enabled, IDM_COPY_ALL, Tr(Text::LogCopyAll));
  AppendMenuW(menu, MF_STRING | enabled, IDM_SAVE_LOG, Tr(Text::LogSaveAs));
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, point.x, point.y, 0, dialog, nullptr);
  DestroyMenu(menu);
}

}  // namespace kelmir
