// The window's rules without a window: what the view is told, in order, for each event.

#include "presenter/window_presenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/catalog.hpp"
#include "common/tick_clock.hpp"
#include "update/update_result.hpp"

namespace kelmir {
namespace {

using Calls = std::vector<std::wstring>;

// Records every call as "+update", "-connect", "log: ...", "busy", "idle", "beep", "ask: ...",
// "box: ...", "title: ...", "bar: N", "elapsed", "timer on", "timer off", "dismiss", "close".
// It is its own window thread.
class RecordingView : public WindowView {
 public:
  void OnWindowThread(const std::function<void()>& f) override { f(); }
  void AppendLog(const std::wstring& line) override { calls.push_back(L"log: " + line); }
  void EnableControl(Control control, bool enabled) override {
    const wchar_t* names[] = {L"browse", L"update", L"connect"};
    calls.push_back((enabled ? L"+" : L"-") + std::wstring(names[static_cast<int>(control)]));
  }
  // Kept apart from the calls: the focus follows them.
  void FocusControl(Control control) override { focus.push_back(control); }
  void ShowBusy(bool busy) override { calls.push_back(busy ? L"busy" : L"idle"); }
  void Beep() override { calls.push_back(L"beep"); }
  void ShowTitle(const std::wstring& title) override { calls.push_back(L"title: " + title); }
  void ShowBox(const std::wstring& caption, const Notice& notice) override {
    captions.push_back(caption);
    boxes.push_back(notice);
    calls.push_back(L"box: " + notice.line);
  }
  bool Confirm(const std::wstring& caption, const std::wstring& question) override {
    captions.push_back(caption);
    calls.push_back(L"ask: " + question);
    return answer;
  }
  void ShowProgress(int position) override {
    calls.push_back(L"bar: " + std::to_wstring(position));
  }
  void ShowElapsed(const std::wstring& text) override {
    calls.push_back(L"elapsed");
    elapsed = text;
  }
  void RunTimer(bool run) override { calls.push_back(run ? L"timer on" : L"timer off"); }
  void DismissMessage() override { calls.push_back(L"dismiss"); }
  void Close() override { calls.push_back(L"close"); }
  Calls Take() { return std::exchange(calls, {}); }
  Calls calls;
  std::vector<Control> focus;
  std::vector<std::wstring> captions;
  std::vector<Notice> boxes;
  std::wstring elapsed;
  bool answer = false;
};

// An update whose state the test sets, recording the requests as "connect", "start", "stop if
// not erased", "stop", "join".
class FakeUpdate : public UpdateControl {
 public:
  bool StartConnect(KnownDevice) override {
    calls.push_back(L"connect");
    return startable;
  }
  bool Updating() const override { return updating; }
  bool WorkerRunning() const override { return running; }
  std::uint32_t StartTick() const override { return startTick; }
  bool StartUpdate() override {
    calls.push_back(L"start");
    return startable;
  }
  bool StopIfNotErased() override {
    calls.push_back(L"stop if not erased");
    return !erased;
  }
  void RequestStop() override { calls.push_back(L"stop"); }
  void JoinWorker() override { calls.push_back(L"join"); }
  Calls Take() { return std::exchange(calls, {}); }

  bool updating = false;
  bool running = false;
  bool startable = true;
  bool erased = false;
  std::uint32_t startTick = 0;
  Calls calls;
};

// An update cut short by an unplug in its download: the device is partly written.
AttemptEnd Unplugged() {
  AttemptEnd end;
  end.result.outcome = UpdateOutcome::Failed;
  end.result.failure = L"Device Download Data Error(1252)";
  end.result.failureNumber = kDataSpec.exhausted.number;
  end.result.cause = FailureCause::Disconnected;
  end.closingLine = end.result.failure;
  return end;
}

// The end of an update whose closing line and box have been shown already.
AttemptEnd EndedQuietly() {
  AttemptEnd end;
  end.result.outcome = UpdateOutcome::Failed;
  return end;
}

constexpr ControlStates kIdle{true, false, true};
constexpr ControlStates kReady{true, true, true};
constexpr ControlStates kLocked{false, false, false};

class PresenterTest : public ::testing::Test {
 protected:
  void MakeReady() {
    presenter.BrowseEnded(ChosenImage::Verified);
    presenter.ConnectStarted();
    presenter.ConnectEnded(true);
    view.Take();
  }
  RecordingView view;
  WindowPresenter presenter{view};
};

TEST_F(PresenterTest, StartsAsTheTemplateAndTellsTheViewOnlyChanges) {
  EXPECT_EQ(presenter.Shown(), kIdle);
  presenter.SetUpdateEnabled(false);
  EXPECT_TRUE(view.calls.empty());
  presenter.SetUpdateEnabled(true);
  presenter.SetUpdateEnabled(true);
  EXPECT_EQ(view.Take(), Calls{L"+update"});
  EXPECT_EQ(presenter.Shown(), kReady);
}

// Connect runs off the window's thread; Update comes only with a verified image, once it has
// ended.
TEST_F(PresenterTest, ConnectLocksEverythingWhileItRunsThenShowsWhatTheRulesLeft) {
  struct Case {
    const char* name;
    bool readyBefore;
    bool connected;
    ChosenImage image;
    ControlStates after;
    Calls endCalls;
  };
  const std::wstring failedLine = L"log: " + std::wstring(Tr(Text::UpdateDisabledVerifyFailed));
  const std::wstring noImageLine = L"log: " + std::wstring(Tr(Text::UpdateDisabledNoImage));
  const std::vector<Case> cases = {
      {"accepted with a good image", false, true, ChosenImage::Verified, kReady,
       {L"idle", L"+browse", L"+update", L"+connect"}},
      {"accepted, no image", false, true, ChosenImage::None, kIdle,
       {L"idle", noImageLine, L"+browse", L"+connect"}},
      {"accepted, image that failed verification", false, true,
       ChosenImage::FailedVerification, kIdle, {L"idle", failedLine, L"+browse", L"+connect"}},
      // A failed Connect leaves Update as an earlier Connect left it.
      {"exhausted after a successful Connect", true, false, ChosenImage::Verified, kReady,
       {L"idle", L"+browse", L"+update", L"+connect"}},
      {"not found, good image", false, false, ChosenImage::Verified, kIdle,
       {L"idle", L"+browse", L"+connect"}},
      {"not found, no image", false, false, ChosenImage::None, kIdle,
       {L"idle", L"+browse", L"+connect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingView v;
    WindowPresenter p(v);
    p.BrowseEnded(c.image);
    if (c.readyBefore) p.SetUpdateEnabled(true);
    v.Take();
    p.ConnectStarted();
    const Calls locked = c.readyBefore ? Calls{L"busy", L"-connect", L"-update", L"-browse"}
                                       : Calls{L"busy", L"-connect", L"-browse"};
    EXPECT_EQ(v.Take(), locked);
    EXPECT_TRUE(p.Connecting());
    EXPECT_EQ(p.Shown(), kLocked);
    p.ConnectEnded(c.connected);
    EXPECT_FALSE(p.Connecting());
    EXPECT_EQ(v.Take(), c.endCalls);
    EXPECT_EQ(p.Shown(), c.after);
  }
}

TEST_F(PresenterTest, UpdateLocksInItsOrderAndTheFirstClearTickGivesEverythingBack) {
  MakeReady();
  presenter.UpdateStarted();
  EXPECT_EQ(view.Take(), (Calls{L"-connect", L"-update", L"-browse"}));
  EXPECT_TRUE(presenter.Tick(true));
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(presenter.Shown(), kLocked);
  // Success: the worker enables Update after its box, possibly before the next tick.
  presenter.SetUpdateEnabled(true);
  EXPECT_EQ(view.Take(), Calls{L"+update"});
  EXPECT_FALSE(presenter.Tick(false));
  EXPECT_EQ(view.Take(), (Calls{L"+browse", L"+connect"}));
  EXPECT_EQ(presenter.Shown(), kReady);

  // A failed update with no image: the tick still gives all three back.
  RecordingView v;
  WindowPresenter p(v);
  p.UpdateStarted();
  EXPECT_FALSE(p.Tick(false));
  EXPECT_EQ(v.Take(), (Calls{L"-connect", L"-browse", L"+browse", L"+update", L"+connect"}));

  p.UpdateStarted();
  p.UpdateNotStarted();
  EXPECT_EQ(p.Shown(), kReady);
}

TEST_F(PresenterTest, RefusesToCloseWhileBusyWithABeepAndOneLinePerUpdateOrConnect) {
  struct Case {
    const char* name;
    std::function<void(WindowPresenter&)> begin;
    bool updating;
    bool busy;
    std::wstring line;  // empty: a beep only
  };
  const std::vector<Case> cases = {
      {"update", [](WindowPresenter& p) { p.UpdateStarted(); }, true, true,
       Tr(Text::CloseAfterUpdate)},
      // The flag is clear, the worker still shows its final box.
      {"worker ending", [](WindowPresenter& p) { p.UpdateStarted(); }, false, true, L""},
      {"connect", [](WindowPresenter& p) { p.ConnectStarted(); }, false, false,
       Tr(Text::CloseAfterConnect)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 2; ++round) {
      RecordingView v;
      WindowPresenter p(v);
      c.begin(p);
      v.Take();
      EXPECT_FALSE(p.MayClose(c.busy));
      EXPECT_FALSE(p.RequestClose(c.updating, c.busy));
      EXPECT_FALSE(p.RequestClose(c.updating, c.busy));
      const Calls once = c.line.empty() ? Calls{L"beep", L"beep"}
                                        : Calls{L"beep", L"log: " + c.line, L"beep"};
      EXPECT_EQ(v.Take(), once);
    }
  }
  // Each new update or Connect says it again; a close that is allowed makes no sign.
  const Calls updateLine = {L"beep", L"log: " + std::wstring(Tr(Text::CloseAfterUpdate))};
  const Calls connectLine = {L"beep", L"log: " + std::wstring(Tr(Text::CloseAfterConnect))};
  presenter.UpdateStarted();
  view.Take();
  EXPECT_FALSE(presenter.RequestClose(true, true));
  EXPECT_EQ(view.Take(), updateLine);
  EXPECT_FALSE(presenter.Tick(false));
  presenter.ConnectStarted();
  view.Take();
  EXPECT_FALSE(presenter.RequestClose(false, false));
  EXPECT_EQ(view.Take(), connectLine);
  presenter.ConnectEnded(false);
  presenter.UpdateStarted();
  view.Take();
  EXPECT_FALSE(presenter.RequestClose(true, true));
  EXPECT_EQ(view.Take(), updateLine);
  EXPECT_FALSE(presenter.Tick(false));
  view.Take();
  EXPECT_TRUE(presenter.RequestClose(false, false));
  EXPECT_TRUE(view.calls.empty());
}

// A good image chosen once a device is connected waits for the next Connect, and says so; before
// any Connect the instructions already ask for one.
TEST_F(PresenterTest, AGoodImageAfterConnectSaysUpdateWaitsForTheNextConnect) {
  const Calls untilConnect = {L"log: " + std::wstring(Tr(Text::UpdateDisabledUntilConnect))};
  presenter.BrowseEnded(ChosenImage::Verified);
  presenter.ConnectStarted();
  presenter.ConnectEnded(false);
  view.Take();
  presenter.BrowseEnded(ChosenImage::Verified);
  EXPECT_TRUE(view.calls.empty()) << "no Connect has succeeded yet";
  MakeReady();
  presenter.BrowseEnded(ChosenImage::FailedVerification);
  EXPECT_EQ(view.Take(), Calls{L"log: " + std::wstring(Tr(Text::VerifyFailedAdvice))})
      << "what to do after the verification's lines";
  presenter.BrowseEnded(ChosenImage::None);
  EXPECT_TRUE(view.calls.empty()) << "Browse said why already";
  presenter.BrowseEnded(ChosenImage::Verified);
  EXPECT_EQ(view.Take(), untilConnect);
  // A failed Connect later does not forget that the device was connected.
  presenter.ConnectStarted();
  presenter.ConnectEnded(false);
  view.Take();
  presenter.BrowseEnded(ChosenImage::Verified);
  EXPECT_EQ(view.Take(), untilConnect);
}

TEST_F(PresenterTest, UpdatePressedStartsTheUpdateOrGivesTheButtonsBack) {
  FakeUpdate update;
  MakeReady();
  presenter.UpdatePressed(update);
  EXPECT_EQ(update.Take(), Calls{L"start"});
  EXPECT_EQ(presenter.Shown(), kLocked);
  update.startable = false;  // the last worker still reports its end
  presenter.UpdatePressed(update);
  EXPECT_EQ(presenter.Shown(), kReady);
}

// While the update runs the tick shows its elapsed time; the first tick after it gives the
// buttons back and stops the timer.
TEST_F(PresenterTest, TimerTickShowsTheElapsedTimeThenEndsTheUpdate) {
  FakeUpdate update;
  MakeReady();
  presenter.UpdatePressed(update);
  view.Take();
  update.updating = true;
  update.running = true;
  update.startTick = TickCount() - 61500;
  presenter.TimerTick(update);
  EXPECT_EQ(view.Take(), Calls{L"elapsed"});
  EXPECT_TRUE(view.elapsed.starts_with(L"01:01.")) << view.elapsed;
  // The flag clears before the end is told: a press now would find the worker still telling.
  update.updating = false;
  presenter.TimerTick(update);
  EXPECT_EQ(view.Take(), Calls{});
  presenter.OnEnded(EndedQuietly());
  presenter.TimerTick(update);
  EXPECT_EQ(view.Take(), (Calls{L"+browse", L"+update", L"+connect", L"timer off"}));
  EXPECT_EQ(update.Take(), Calls{L"start"});
}

TEST_F(PresenterTest, CloseCommandJoinsTheWorkerOnlyWhenTheWindowMayClose) {
  FakeUpdate update;
  MakeReady();
  presenter.UpdatePressed(update);
  update.Take();
  view.Take();
  update.updating = true;
  update.running = true;
  EXPECT_FALSE(presenter.CloseCommand(update));
  EXPECT_EQ(view.Take(), (Calls{L"beep", L"log: " + std::wstring(Tr(Text::CloseAfterUpdate))}));
  update.updating = false;  // the worker still shows its final box
  EXPECT_FALSE(presenter.CloseCommand(update));
  // Once its end is seen, what remains of the worker only returns: the join takes it.
  presenter.OnEnded(EndedQuietly());
  EXPECT_TRUE(presenter.CloseCommand(update));
  EXPECT_EQ(update.Take(), Calls{L"join"});
  view.Take();

  // After an update that left the device incomplete, the close asks once the worker is joined.
  presenter.OnEnded(Unplugged());
  view.Take();
  const Calls asked = {L"ask: " + std::wstring(Tr(Text::StatePartlyWritten)) + L" " +
                       Tr(Text::CloseAnyway)};
  view.answer = false;
  EXPECT_FALSE(presenter.CloseCommand(update));
  EXPECT_EQ(view.Take(), asked);
  EXPECT_EQ(update.Take(), Calls{L"join"});
  view.answer = true;
  EXPECT_TRUE(presenter.CloseCommand(update));
  EXPECT_EQ(view.Take(), asked);
}

// The session's end is refused as a close is while the update runs, and allowed without a question
// once it has ended, whatever the device was left in.
TEST_F(PresenterTest, TheSessionEndsOnlyOnceNothingRunsAndAsksNothing) {
  FakeUpdate update;
  update.updating = true;
  update.running = true;
  EXPECT_FALSE(presenter.SessionMayEnd(update));
  EXPECT_EQ(view.Take(), (Calls{L"beep", L"log: " + std::wstring(Tr(Text::CloseAfterUpdate))}));
  update.updating = false;
  update.running = false;
  presenter.OnEnded(Unplugged());
  view.Take();
  view.answer = false;
  EXPECT_TRUE(presenter.SessionMayEnd(update));
  EXPECT_EQ(view.Take(), Calls{});
  EXPECT_EQ(update.Take(), Calls{});
}

// A signal abandons an update before its erase with the line, stops one after it between two
// transactions (the worker says so), and the window closes once nothing runs.
TEST_F(PresenterTest, StopSignalFollowsTheUpdatesPhaseAndClosesOnceNothingRuns) {
  struct Case {
    const char* name;
    bool updating;
    bool erased;
    Calls updateCalls;
    Calls viewCalls;
  };
  const Case cases[] = {
      {"idle", false, false, {L"stop"}, {L"dismiss", L"timer on"}},
      {"before the erase", true, false, {L"stop if not erased"},
       {L"log: " + std::wstring(kInterruptedBeforeErase), L"dismiss", L"timer on"}},
      {"writing", true, true, {L"stop if not erased", L"stop"}, {L"dismiss", L"timer on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingView v;
    WindowPresenter p(v);
    FakeUpdate update;
    update.updating = c.updating;
    update.running = c.updating;
    update.erased = c.erased;
    p.StopSignal(15, update);
    EXPECT_TRUE(p.Quitting());
    EXPECT_EQ(p.StopStatus(), 143);
    EXPECT_EQ(update.Take(), c.updateCalls);
    EXPECT_EQ(v.Take(), c.viewCalls);
    p.TimerTick(update);
    if (c.updating) {
      EXPECT_TRUE(v.Take().empty()) << "nothing closes while the worker runs";
      update.updating = false;
      update.running = false;
      p.TimerTick(update);
    }
    EXPECT_EQ(v.Take(), (Calls{L"timer off", L"close"}));
    EXPECT_EQ(update.Take(), Calls{L"join"});
  }
}

// Where the focus rests after Connect and after an update: on a push button, never where Enter
// would close the window.
TEST_F(PresenterTest, TheFocusRestsOnAPushButtonAfterConnectAndAfterAnUpdate) {
  struct Case {
    const char* name;
    bool readyBefore;  // Update enabled by an earlier Connect
    std::function<void(WindowPresenter&, FakeUpdate&)> act;
    std::vector<Control> focus;
  };
  const auto connect = [](bool connected, ChosenImage image) {
    return [=](WindowPresenter& p, FakeUpdate&) {
      p.BrowseEnded(image);
      p.ConnectStarted();
      p.ConnectEnded(connected);
    };
  };
  const auto update = [](bool startable) {
    return [=](WindowPresenter& p, FakeUpdate& u) {
      u.startable = startable;
      p.UpdatePressed(u);
      if (!startable) return;  // no timer runs
      u.updating = true;
      p.TimerTick(u);
      u.updating = false;
      p.OnEnded(EndedQuietly());
      p.TimerTick(u);
    };
  };
  const std::vector<Case> cases = {
      {"Connect enabled Update", false, connect(true, ChosenImage::Verified), {Control::Update}},
      {"Connect without an image", false, connect(true, ChosenImage::None), {Control::Connect}},
      {"Connect, image failed verification", false,
       connect(true, ChosenImage::FailedVerification), {Control::Connect}},
      {"Connect failed", false, connect(false, ChosenImage::Verified), {Control::Connect}},
      {"Connect failed, Update still enabled", true, connect(false, ChosenImage::Verified),
       {Control::Connect}},
      {"an update ended", true, update(true), {Control::Update}},
      {"an update that did not start", true, update(false), {Control::Update}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingView v;
    WindowPresenter p(v);
    FakeUpdate u;
    if (c.readyBefore) p.SetUpdateEnabled(true);
    c.act(p, u);
    EXPECT_EQ(v.focus, c.focus);
  }
}

}  // namespace
}  // namespace kelmir
