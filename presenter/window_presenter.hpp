#pragma once
// The window's rules, for every toolkit: which of Browse, Update and Connect can be pressed,
// when the window may close, and the lines that say why. The window reports what happened (a
// procedure enabled Update, Connect or an update began or ended, a timer tick, a close) and the
// presenter tells its view what to show. Runs on the window's thread only.

#include <atomic>

#include "update/update_control.hpp"
#include "presenter/window_view.hpp"

namespace kelmir {

struct ControlStates {
  bool browse = true;
  bool update = false;
  bool connect = true;
  bool operator==(const ControlStates&) const = default;
};

class WindowPresenter {
 public:
  // The view shows the template's states already: Browse and Connect enabled, Update disabled.
  explicit WindowPresenter(WindowView& view) : view_(view) {}
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // A procedure enabled or disabled Update: Browse with a file, a successful Connect, the end of
  // a successful update.
  void SetUpdateEnabled(bool enabled);

  // Connect runs off the window's thread: the three buttons stay disabled and the wait cursor
  // shows until it has ended.
  void ConnectStarted();
  // Connect's worker has ended; the buttons show what the rules left, and the focus goes to
  // Update when this Connect enabled it, to Connect otherwise. A device that connected without
  // an image that passed verification gets the line saying why Update stays disabled.
  void ConnectEnded(bool connected, ChosenImage image);
  // Browse chose a file: one that failed verification gets the line saying what to do; after
  // a successful Connect, a good image waits for the next one.
  void BrowseEnded(ChosenImage image);
  bool Connecting() const { return connecting_; }

  // Update pressed: Connect, Update and Browse disabled, in that order.
  void UpdateStarted();
  // The update did not start (the last worker is still ending): the buttons come back.
  void UpdateNotStarted();

  // An elapsed-time tick; `updating` is the update's flag. Once it is clear, Browse, Update and
  // Connect come back in that order and Update takes the focus; false means the timer stops.
  [[nodiscard]] bool Tick(bool updating);

  // Whether the window may close now: no update's flag set, no update worker still reporting
  // (`busy`), no Connect running.
  bool MayClose(bool busy) const { return !busy && !connecting_; }
  // A close command. When refused: a beep, and once per update or Connect the line saying when
  // the window can close. `updating` is the update's flag.
  [[nodiscard]] bool RequestClose(bool updating, bool busy);
  // A close that RequestClose allowed, once the operator knows what the last update left: with
  // `deviceState` (the device stays incomplete) the view asks first.
  [[nodiscard]] bool ConfirmClose(const std::wstring& deviceState);

  // What the buttons show.
  ControlStates Shown() const;

  // The rules over the update itself.
  // Update pressed: the buttons lock and the update starts, or they come back if it can't.
  void UpdatePressed(UpdateControl& update);
  // The view's timer: the elapsed time while the update runs, the buttons back once it has
  // ended, the timer stopped then; after a stop signal, the window closed once nothing runs.
  void TimerTick(UpdateControl& update);
  // The OK or Cancel command (Enter, Escape, the close box): true when the window may close,
  // the update's worker joined and, after an incomplete update, the operator agreed as
  // ConfirmClose asks; otherwise refused as RequestClose says.
  [[nodiscard]] bool CloseCommand(UpdateControl& update);
  // The session asks to end: refused as a close is (RequestClose), while the update or Connect
  // runs. No question after an incomplete update: the session's end waits for no box.
  [[nodiscard]] bool SessionMayEnd(UpdateControl& update);
  // SIGINT, SIGTERM or SIGHUP: an update before its erase is abandoned with its line, one
  // after it stops between two transactions (its worker logs the line); a waiting message box
  // is closed and the window closes as soon as nothing runs.
  void StopSignal(int signal, UpdateControl& update);
  // A stop signal came: no more message boxes. Asked from any thread.
  bool Quitting() const { return quitting_.load(); }
  // 128 + the signal that closes the window, or 0.
  int StopStatus() const { return stopStatus_; }

 private:
  void SetAll(bool enabled);
  // Shows the changes: disables first (Connect, Update, Browse), then enables (the reverse).
  void Apply();

  WindowView& view_;
  ControlStates rules_;    // the states the enabling rules give
  ControlStates shown_;    // what the view shows
  bool connecting_ = false;
  bool connected_ = false;  // a Connect has succeeded: a new image waits for the next one
  bool closeRefusalLogged_ = false;
  std::atomic<bool> quitting_{false};
  int stopStatus_ = 0;
};

}  // namespace kelmir
