#pragma once
// The window's rules, for every toolkit: which of Browse, Update and Connect can be pressed,
// when the window may close, the title, the boxes, the bar and the lines that say why. It is the
// surface of Browse and the description, and the observer of the Connect and update attempts:
// what comes from a worker goes over to the window's thread before the view sees it. Its other
// calls run on the window's thread.

#include <atomic>
#include <string>

#include "config/updater_config.hpp"
#include "update/attempt_observer.hpp"
#include "update/known_device.hpp"
#include "update/update_control.hpp"
#include "presenter/window_view.hpp"

namespace kelmir {

struct ControlStates {
  bool browse = true;
  bool update = false;
  bool connect = true;
  bool operator==(const ControlStates&) const = default;
};

// "NAME Updater vVERSION", with the description's controls escaped.
std::wstring WindowTitle(const UpdaterConfig& config);

class WindowPresenter final : public OperatorSurface, public AttemptObserver {
 public:
  // The view shows the template's states already: Browse and Connect enabled, Update disabled,
  // the bar at 0.
  explicit WindowPresenter(WindowView& view) : view_(view) {}
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // The surface, from any thread; each returns once the view has it.
  void AppendLog(const std::wstring& line) override;
  void ShowMessage(const std::wstring& text) override;
  // No box once a stop signal came: the log holds the line, nobody is there to press OK.
  void ShowNotice(const Notice& notice) override;
  void EnableUpdate(bool enabled) override;
  // A position the bar shows already needs no trip to the window's thread.
  void SetProgress(const Progress& progress) override;
  void StartTimer() override;

  // The attempts' events, from their workers.
  void OnLog(const std::wstring& line) override { AppendLog(line); }
  void OnMessage(const Notice& notice) override { ShowNotice(notice); }
  void OnStarted() override { StartTimer(); }
  void OnProgress(const Progress& progress) override { SetProgress(progress); }
  // The closing line and box; what the device is known to hold; Update back after a success;
  // a Connect's end.
  void OnEnded(const AttemptEnd& end) override;

  // The description loaded: the title, every box's caption.
  void ConfigLoaded(const UpdaterConfig& config);
  const std::wstring& Title() const { return title_; }
  // The device as the attempts so far left it.
  KnownDevice Known() const { return known_; }

  // Connect pressed: a Connect alone on a worker, the buttons locked until it has ended.
  void ConnectPressed(UpdateControl& update);
  // Browse chose a file: one that failed verification gets the line saying what to do; after
  // a successful Connect, a good image waits for the next one.
  void BrowseEnded(ChosenImage image);
  // Update pressed: the buttons lock and the update starts, or they come back if it can't.
  void UpdatePressed(UpdateControl& update);
  // The view's timer: the elapsed time while the update runs, the buttons back once it has
  // ended, the timer stopped then; after a stop signal, the window closed once nothing runs.
  void TimerTick(UpdateControl& update);
  // The OK or Cancel command (Enter, Escape, the close box): true when the window may close,
  // the workers joined and, after an incomplete update, the operator agreed as ConfirmClose
  // asks; otherwise refused as RequestClose says.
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

  // The steps the calls above are made of.
  // A procedure enabled or disabled Update.
  void SetUpdateEnabled(bool enabled);
  // Connect runs off the window's thread: the three buttons stay disabled and the wait cursor
  // shows until it has ended.
  void ConnectStarted();
  // Connect has ended: Update is enabled when it connected with an image that passed
  // verification; the buttons show what the rules left, and the focus goes to Update when this
  // Connect enabled it, to Connect otherwise. A device that connected without such an image
  // gets the line saying why Update stays disabled.
  void ConnectEnded(bool connected);
  bool Connecting() const { return connecting_; }
  // Update pressed: Connect, Update and Browse disabled, in that order.
  void UpdateStarted();
  // The update did not start (the last worker is still ending): the buttons come back.
  void UpdateNotStarted();
  // An elapsed-time tick; `updating` is the update's flag. Once it is clear, Browse, Update and
  // Connect come back in that order and Update takes the focus; false means the timer stops.
  [[nodiscard]] bool Tick(bool updating);
  // Whether the window may close now: no update's flag set, no worker still reporting
  // (`busy`), no Connect running.
  bool MayClose(bool busy) const { return !busy && !connecting_; }
  // A close command. When refused: a beep, and once per update or Connect the line saying when
  // the window can close. `updating` is the update's flag.
  [[nodiscard]] bool RequestClose(bool updating, bool busy);
  // A close that RequestClose allowed, once the operator knows what the last update left: when
  // the device is known incomplete the view asks first.
  [[nodiscard]] bool ConfirmClose();
  // What the buttons show.
  ControlStates Shown() const { return shown_; }

 private:
  void SetAll(bool enabled);
  // Shows the changes: disables first (Connect, Update, Browse), then enables (the reverse).
  void Apply();
  std::wstring Caption() const;

  WindowView& view_;
  ControlStates rules_;    // the states the enabling rules give
  ControlStates shown_;    // what the view shows
  ChosenImage image_ = ChosenImage::None;
  KnownDevice known_;
  std::wstring title_ = L"Updater";
  bool connecting_ = false;
  bool connected_ = false;  // a Connect has succeeded: a new image waits for the next one
  bool closeRefusalLogged_ = false;
  bool updateEndPending_ = false;  // an update started whose end the window has not yet seen
  std::atomic<int> shownProgress_{0};  // the bar's position, as last handed to the view
  std::atomic<bool> quitting_{false};
  int stopStatus_ = 0;
};

}  // namespace kelmir
