#pragma once
// What a window shows for its presenter: each toolkit's window implements it over its own
// controls. Called on the window's thread only.

#include <string>

namespace kelmir {

enum class Control { Browse, Update, Connect };

class WindowView {
 public:
  virtual ~WindowView() = default;
  // One line at the end of the event log, selected.
  virtual void AppendLog(const std::wstring& line) = 0;
  virtual void EnableControl(Control control, bool enabled) = 0;
  // The wait cursor over the window while true.
  virtual void ShowBusy(bool busy) = 0;
  // The sign of a refused close: the system's beep.
  virtual void Beep() = 0;
  // A question with Yes and No, with the warning icon; true for Yes.
  virtual bool Confirm(const std::wstring& question) = 0;
};

}  // namespace kelmir
