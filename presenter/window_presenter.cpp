#include "presenter/window_presenter.hpp"

#include <array>
#include <utility>

#include "common/catalog.hpp"
#include "common/tick_clock.hpp"
#include "update/update_result.hpp"
#include "presenter/window_displays.hpp"

namespace kelmir {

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

void WindowPresenter::ConnectEnded(bool connected, ChosenImage image) {
  connecting_ = false;
  connected_ = connected_ || connected;
  view_.ShowBusy(false);
  if (connected && image == ChosenImage::FailedVerification) {
    view_.AppendLog(Tr(Text::UpdateDisabledVerifyFailed));
  } else if (connected && image == ChosenImage::None) {
    view_.AppendLog(Tr(Text::UpdateDisabledNoImage));
  }
  Apply();
  // On a push button, where Enter presses it rather than closing the window.
  view_.FocusControl(connected && shown_.update ? Control::Update : Control::Connect);
}

void WindowPresenter::BrowseEnded(ChosenImage image) {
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

bool WindowPresenter::ConfirmClose(const std::wstring& deviceState) {
  return deviceState.empty() || view_.Confirm(Paragraph({deviceState, Tr(Text::CloseAnyway)}));
}

ControlStates WindowPresenter::Shown() const { return shown_; }

void WindowPresenter::UpdatePressed(UpdateControl& update) {
  UpdateStarted();
  // False while the last worker is still reporting its end: nothing started.
  if (!update.StartUpdate()) UpdateNotStarted();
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
  const bool updating = update.Updating();
  if (updating) view_.ShowElapsed(FormatElapsed(TickCount(), update.StartTick()));
  if (!Tick(updating)) view_.RunTimer(false);
}

bool WindowPresenter::CloseCommand(UpdateControl& update) {
  if (!SessionMayEnd(update)) return false;
  update.JoinWorker();
  return ConfirmClose(update.DeviceState());
}

bool WindowPresenter::SessionMayEnd(UpdateControl& update) {
  return RequestClose(update.Updating(), update.Updating() || update.WorkerRunning());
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
