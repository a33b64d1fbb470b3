#pragma once
// The operator surface the procedures report to: the window, the command-line tool and the tests
// each provide one. Every call may come from the dialog's thread or from the update worker; calls
// are served one at a time and return only once applied (a log line is in before the call returns).

#include <cstdint>
#include <string>

namespace kelmir {

enum class MessageIcon { Information, Warning, Error };

// A message as a box shows it: its fixed line first, then what it means for the device and what
// to do, with the icon of its kind.
struct Notice {
  std::wstring line;
  std::wstring advice;  // empty: the line says it all
  MessageIcon icon = MessageIcon::Warning;
  // The box's text: the line, then the advice as a paragraph of its own.
  std::wstring Text() const { return advice.empty() ? line : line + L"\n\n" + advice; }
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Appends one line at the end of the event log and selects it.
  virtual void AppendLog(const std::wstring& line) = 0;
  // Shows a modal box with one OK button; returns once the operator closed it.
  virtual void ShowMessage(const std::wstring& text) = 0;
  // The same with an icon and the advice; a surface without boxes (the tool's standard error,
  // its JSON events) shows the fixed line alone.
  virtual void ShowNotice(const Notice& notice) { ShowMessage(notice.line); }
};

// How far a download is: the bar's position, 0 to 1000 (exactly 1000 once every byte is
// written), and the bytes behind it.
struct Progress {
  int permille = 0;
  std::int64_t written = 0;
  std::int64_t total = 0;
};

class OperatorSurface : public EventSink {
 public:
  virtual void EnableUpdate(bool enabled) = 0;
  virtual void SetProgress(const Progress& progress) = 0;
  // Starts the 100 ms elapsed-time timer; the worker calls it after storing the start tick.
  virtual void StartTimer() = 0;
};

}  // namespace kelmir
