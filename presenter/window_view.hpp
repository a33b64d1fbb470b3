#pragma once
// What a window shows for its presenter: each toolkit's window implements it over its own
// controls. Called on the window's thread only, except OnWindowThread.

#include <functional>
#include <string>

#include "common/sink.hpp"

namespace kelmir {

enum class Control { Browse, Update, Connect };

class WindowView {
 public:
  virtual ~WindowView() = default;
  // Runs f on the window's thread, from any thread, and returns once it has run.
  virtual void OnWindowThread(const std::function<void()>& f) = 0;
  // One line at the end of the event log, selected.
  virtual void AppendLog(const std::wstring& line) = 0;
  virtual void EnableControl(Control control, bool enabled) = 0;
  // Puts the keyboard focus on the button, at once or, while a box is open, once the window is
  // active again.
  virtual void FocusControl(Control control) = 0;
  // The wait cursor over the window while true.
  virtual void ShowBusy(bool busy) = 0;
  // The sign of a refused close: the system's beep.
  virtual void Beep() = 0;
  virtual void ShowTitle(const std::wstring& title) = 0;
  // A modal box owned by the window with one OK button; returns once the operator closed it.
  virtual void ShowBox(const std::wstring& caption, const Notice& notice) = 0;
  // A question with Yes and No, with the warning icon, No the default; true for Yes.
  virtual bool Confirm(const std::wstring& caption, const std::wstring& question) = 0;
  // The bar's position, 0 to kProgressBarMax.
  virtual void ShowProgress(int position) = 0;
  // The running update's elapsed time, as FormatElapsed gives it.
  virtual void ShowElapsed(const std::wstring& text) = 0;
  // Runs or stops the view's timer, which calls the presenter's TimerTick every
  // kElapsedTimerPeriodMs.
  virtual void RunTimer(bool run) = 0;
  // Closes the message box that waits for the operator, if one is shown.
  virtual void DismissMessage() = 0;
  // Closes the window for good, without asking the presenter again.
  virtual void Close() = 0;
};

}  // namespace kelmir
