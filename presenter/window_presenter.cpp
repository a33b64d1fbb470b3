#include "presenter/window_presenter.hpp"

#include <array>
#include <utility>

#include "common/catalog.hpp"
#include "common/text.hpp"
#include "common/tick_clock.hpp"
#include "update/failure_advice.hpp"
#include "update/update_result.hpp"
#include "presenter/window_displays.hpp"

namespace kelmir {
namespace {

// A message box caption holds at most this much of the title.
constexpr std::size_t kCaptionLength = 259;

}  // namespace

std::wstring WindowTitle(const UpdaterConfig& config) {
  // The title is every message box's caption: description texts are escaped like any line.
  return EscapeControls(config.deviceName + L" Updater v" + Utf8ToWide(config.configVersion));
}

void WindowPresenter::AppendLog(const std::wstring& line) {
  view_.OnWindowThread([&] { view_.AppendLog(line); });
}

void WindowPresenter::ShowMessage(const std::wstring& text) {
  ShowNotice({text, {}, MessageIcon::Warning});
}

void WindowPresenter::ShowNotice(const Notice& notice) {
  if (quitting_.load()) return;
  view_.OnWindowThread([&] { view_.ShowBox(Caption(), notice); });
}

void WindowPresenter::EnableUpdate(bool enabled) {
  view_.OnWindowThread([&] { SetUpdateEnabled(enabled); });
}

void WindowPresenter::SetProgress(const Progress& progress) {
  const int position = ProgressBarPosition(progress);
  // One call per data report, but the position moves about once in eleven.
  if (position == shownProgress_.exchange(position)) return;
  view_.OnWindowThread([&] { view_.ShowProgress(position); });
}

void WindowPresenter::StartTimer() {
  view_.OnWindowThread([&] { view_.RunTimer(true); });
}

void WindowPresenter::OnEnded(const AttemptEnd& end) {
  view_.OnWindowThread([&] {
    if (!end.closingLine.empty()) {
      view_.AppendLog(end.closingLine);
      if (!quitting_.load()) view_.ShowBox(Caption(), ClosingNotice(end, Front::Window, known_));
    }
    known_ = KnownAfterEnd(known_, end);
    // Its worker tells nothing more: what remains of it ends without the window.
    if (!end.connectOnly) updateEndPending_ = false;
    if (end.connectOnly) {
      ConnectEnded(end.result.outcome == UpdateOutcome::Succeeded);
    } else if (end.result.outcome == UpdateOutcome::Succeeded) {
      // After the box, as the worker always enables Update once a success is told.
      SetUpdateEnabled(true);
    }
  });
}

void WindowPresenter::ConfigLoaded(const UpdaterConfig& config) {
  title_ = WindowTitle(config);
  view_.ShowTitle(title_);
}

std::wstring WindowPresenter::Caption() const { return title_.substr(0, kCaptionLength); }

void WindowPresenter::ConnectPressed(UpdateControl& update) {
  ConnectStarted();
  // Connect stays disabled until the last one has ended, so this does not happen.
  if (!update.StartConnect(known_)) ConnectEnded(false);
}

void WindowPresenter::SetUpdateEnabled(bool enabled) {
  rules_.update = enabled;
  Apply();
}

void WindowPresenter::ConnectStarted() {
  connecting_ = true;
  closeRefusalLogged_ = false;
  view_.ShowBusy(true);
  Apply();
}

void WindowPresenter::ConnectEnded(bool connected) {
  connecting_ = false;
  connected_ = connected_ || connected;
  view_.ShowBusy(false);
  // Writing an image with wrong ids or checksums could brick the device.
  if (connected && image_ == ChosenImage::Verified) rules_.update = true;
  if (connected && image_ == ChosenImage::FailedVerification) {
    view_.AppendLog(Tr(Text::UpdateDisabledVerifyFailed));
  } else if (connected && image_ == ChosenImage::None) {
    view_.AppendLog(Tr(Text::UpdateDisabledNoImage));
  }
  Apply();
  // On a push button, where Enter presses it rather than closing the window.
  view_.FocusControl(connected && shown_.update ? Control::Update : Control::Connect);
}

void WindowPresenter::BrowseEnded(ChosenImage image) {
  image_ = image;
  // After the verification's own lines, what to do about it.
  if (image == ChosenImage::FailedVerification) view_.AppendLog(Tr(Text::VerifyFailedAdvice));
  if (connected_ && image == ChosenImage::Verified) {
    view_.AppendLog(Tr(Text::UpdateDisabledUntilConnect));
  }
}

void WindowPresenter::UpdateStarted() {
  closeRefusalLogged_ = false;
  SetAll(false);
}

void WindowPresenter::UpdateNotStarted() {
  SetAll(true);
  view_.FocusControl(Control::Update);
}

bool WindowPresenter::Tick(bool updating) {
  if (updating) return true;
  SetAll(true);
  // Back on the button that started the update: Enter there does not close the window.
  view_.FocusControl(Control::Update);
  return false;
}

bool WindowPresenter::RequestClose(bool updating, bool busy) {
  if (MayClose(busy)) return true;
  view_.Beep();
  // Only a wait the operator can see coming is explained: the last worker's final steps are not.
  if ((updating || connecting_) && !closeRefusalLogged_) {
    closeRefusalLogged_ = true;
    view_.AppendLog(Tr(connecting_ ? Text::CloseAfterConnect : Text::CloseAfterUpdate));
  }
  return false;
}

bool WindowPresenter::ConfirmClose() {
  if (!Incomplete(known_)) return true;
  return view_.Confirm(Caption(), Paragraph({StateSentence(known_), Tr(Text::CloseAnyway)}));
}

void WindowPresenter::UpdatePressed(UpdateControl& update) {
  UpdateStarted();
  // Before the start: its end may come at once.
  updateEndPending_ = true;
  // False while the last worker is still reporting its end: nothing started.
  if (!update.StartUpdate()) {
    updateEndPending_ = false;
    UpdateNotStarted();
  }
}

void WindowPresenter::TimerTick(UpdateControl& update) {
  const bool busy = update.Updating() || update.WorkerRunning();
  if (quitting_.load()) {
    if (!MayClose(busy)) return;
    update.JoinWorker();
    view_.RunTimer(false);
    view_.Close();
    return;
  }
  if (update.Updating()) view_.ShowElapsed(FormatElapsed(TickCount(), update.StartTick()));
  // The flag clears before the end is told: the buttons wait for the end, so a press that
  // follows finds the worker done.
  if (!Tick(update.Updating() || updateEndPending_)) view_.RunTimer(false);
}

bool WindowPresenter::CloseCommand(UpdateControl& update) {
  if (!SessionMayEnd(update)) return false;
  update.JoinWorker();
  return ConfirmClose();
}

bool WindowPresenter::SessionMayEnd(UpdateControl& update) {
  // A worker whose end the window has seen only has to return: the join does not wait for it.
  return RequestClose(update.Updating(), update.Updating() || updateEndPending_);
}

void WindowPresenter::StopSignal(int signal, UpdateControl& update) {
  stopStatus_ = 128 + signal;
  quitting_.store(true);
  if (update.Updating() && update.StopIfNotErased()) {
    view_.AppendLog(kInterruptedBeforeErase);
  } else {
    update.RequestStop();  // the worker logs the interrupted line
  }
  view_.DismissMessage();
  view_.RunTimer(true);  // TimerTick closes once the worker has ended
}

void WindowPresenter::SetAll(bool enabled) {
  rules_ = {enabled, enabled, enabled};
  Apply();
}

void WindowPresenter::Apply() {
  const ControlStates want = connecting_ ? ControlStates{false, false, false} : rules_;
  const std::array<std::pair<Control, bool ControlStates::*>, 3> order = {
      {{Control::Connect, &ControlStates::connect},
       {Control::Update, &ControlStates::update},
       {Control::Browse, &ControlStates::browse}}};
  for (const auto& [control, member] : order) {
    if (shown_.*member && !(want.*member)) view_.EnableControl(control, false);
  }
  for (auto c = order.rbegin(); c != order.rend(); ++c) {
    if (!(shown_.*(c->second)) && want.*(c->second)) view_.EnableControl(c->first, true);
  }
  shown_ = want;
}

}  // namespace kelmir
