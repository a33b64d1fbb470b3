// The window's rules without a window: what the view is told, in order, for each event.

#include "presenter/window_presenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "presenter/operator_texts.hpp"

namespace kelmir {
namespace {

using Calls = std::vector<std::wstring>;

// Records every call as "+update", "-connect", "log: ...", "busy", "idle", "beep".
class RecordingView : public WindowView {
 public:
  void AppendLog(const std::wstring& line) override { calls.push_back(L"log: " + line); }
  void EnableControl(Control control, bool enabled) override {
    const wchar_t* names[] = {L"browse", L"update", L"connect"};
    calls.push_back((enabled ? L"+" : L"-") + std::wstring(names[static_cast<int>(control)]));
  }
  void ShowBusy(bool busy) override { calls.push_back(busy ? L"busy" : L"idle"); }
  void Beep() override { calls.push_back(L"beep"); }
  Calls Take() { return std::exchange(calls, {}); }
  Calls calls;
};

constexpr ControlStates kIdle{true, false, true};
constexpr ControlStates kReady{true, true, true};
constexpr ControlStates kLocked{false, false, false};

class PresenterTest : public ::testing::Test {
 protected:
  void MakeReady() {
    presenter.ConnectStarted();
    presenter.SetUpdateEnabled(true);
    presenter.ConnectEnded(true, false);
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

// Connect runs off the window's thread; what it enables shows once it has ended.
TEST_F(PresenterTest, ConnectLocksEverythingWhileItRunsThenShowsWhatTheRulesLeft) {
  struct Case {
    const char* name;
    bool readyBefore;
    bool enablesUpdate;  // the procedure enabled Update while it ran
    bool connected;
    bool imageFailedVerification;
    ControlStates after;
    Calls endCalls;
  };
  const std::vector<Case> cases = {
      {"accepted with a good image", false, true, true, false, kReady,
       {L"idle", L"+browse", L"+update", L"+connect"}},
      {"accepted, no image", false, false, true, false, kIdle,
       {L"idle", L"+browse", L"+connect"}},
      {"accepted, image that failed verification", false, false, true, true, kIdle,
       {L"idle", L"log: " + std::wstring(kUpdateDisabledVerifyFailed), L"+browse", L"+connect"}},
      // A failed Connect leaves Update as an earlier Connect left it.
      {"exhausted after a successful Connect", true, false, false, false, kReady,
       {L"idle", L"+browse", L"+update", L"+connect"}},
      {"not found, image that failed verification", false, false, false, true, kIdle,
       {L"idle", L"+browse", L"+connect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingView v;
    WindowPresenter p(v);
    if (c.readyBefore) p.SetUpdateEnabled(true);
    v.Take();
    p.ConnectStarted();
    const Calls locked = c.readyBefore ? Calls{L"busy", L"-connect", L"-update", L"-browse"}
                                       : Calls{L"busy", L"-connect", L"-browse"};
    EXPECT_EQ(v.Take(), locked);
    EXPECT_TRUE(p.Connecting());
    if (c.enablesUpdate) p.SetUpdateEnabled(true);
    EXPECT_EQ(p.Shown(), kLocked);
    EXPECT_TRUE(v.calls.empty()) << "nothing shows before Connect has ended";
    p.ConnectEnded(c.connected, c.imageFailedVerification);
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
      {"update", [](WindowPresenter& p) { p.UpdateStarted(); }, true, true, kCloseAfterUpdate},
      // The flag is clear, the worker still shows its final box.
      {"worker ending", [](WindowPresenter& p) { p.UpdateStarted(); }, false, true, L""},
      {"connect", [](WindowPresenter& p) { p.ConnectStarted(); }, false, false,
       kCloseAfterConnect},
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
  const Calls updateLine = {L"beep", L"log: " + std::wstring(kCloseAfterUpdate)};
  const Calls connectLine = {L"beep", L"log: " + std::wstring(kCloseAfterConnect)};
  presenter.UpdateStarted();
  view.Take();
  EXPECT_FALSE(presenter.RequestClose(true, true));
  EXPECT_EQ(view.Take(), updateLine);
  EXPECT_FALSE(presenter.Tick(false));
  presenter.ConnectStarted();
  view.Take();
  EXPECT_FALSE(presenter.RequestClose(false, false));
  EXPECT_EQ(view.Take(), connectLine);
  presenter.ConnectEnded(false, false);
  presenter.UpdateStarted();
  view.Take();
  EXPECT_FALSE(presenter.RequestClose(true, true));
  EXPECT_EQ(view.Take(), updateLine);
  EXPECT_FALSE(presenter.Tick(false));
  view.Take();
  EXPECT_TRUE(presenter.RequestClose(false, false));
  EXPECT_TRUE(view.calls.empty());
}

}  // namespace
}  // namespace kelmir
