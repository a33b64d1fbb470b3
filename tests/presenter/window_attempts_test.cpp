// The window's presenter as the observer of real attempts: what it knows of the device after each
// ending, what the next box and the close question say with it, and what the window shows.

#include "presenter/window_presenter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/catalog.hpp"
#include "common/text.hpp"
#include "tests/support/bounded_wait.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/update/fake_bootloader.hpp"
#include "update/updater.hpp"

namespace kelmir {
namespace {

using test::FakeBootloader;
using DeviceSetup = std::function<void(FakeBootloader&)>;

std::optional<Report> Silent(const Report&, int) { return std::nullopt; }
std::optional<Report> RefuseErase(const Report&, int) {
  return FakeBootloader::Reply(RefusedCode(Command::Erase));
}

// Its own window thread; keeps the boxes, the questions and the focus.
class View : public WindowView {
 public:
  void OnWindowThread(const std::function<void()>& f) override { f(); }
  void AppendLog(const std::wstring& line) override { lines.push_back(line); }
  void EnableControl(Control control, bool enabled) override {
    (control == Control::Update ? update : other) = enabled;
  }
  void FocusControl(Control control) override { focus = control; }
  void ShowBusy(bool) override {}
  void Beep() override {}
  void ShowTitle(const std::wstring& text) override { title = text; }
  void ShowBox(const std::wstring& caption, const Notice& notice) override {
    captions.push_back(caption);
    boxes.push_back(notice);
  }
  bool Confirm(const std::wstring&, const std::wstring& text) override {
    question = text;
    return false;
  }
  void ShowProgress(int position) override { bar.push_back(position); }
  void ShowElapsed(const std::wstring&) override {}
  void RunTimer(bool) override {}
  void DismissMessage() override {}
  void Close() override {}

  std::vector<std::wstring> lines;
  std::vector<Notice> boxes;
  std::vector<std::wstring> captions;
  std::vector<int> bar;
  std::wstring title;
  std::wstring question;
  std::optional<Control> focus;
  bool update = false;
  bool other = true;
};

// A window's presenter over an updater and a fake device.
class Window {
 public:
  explicit Window(const UpdaterConfig& config) {
    updater.SetObserver(presenter);
    updater.UseConfiguration(config);
    updater.SetFinishDelay(std::chrono::milliseconds(0));
    presenter.ConfigLoaded(config);
  }
  void Browse(const std::string& path) { presenter.BrowseEnded(Chosen(updater.Browse(path))); }
  void Connect() {
    presenter.ConnectPressed(updater);
    Finish();
  }
  void Update() {
    presenter.UpdatePressed(updater);
    Finish();
    presenter.TimerTick(updater);
  }
  // The close question, if the window asks one; empty otherwise.
  std::wstring Question() {
    view.question.clear();
    static_cast<void>(presenter.CloseCommand(updater));
    return view.question;
  }

  FakeBootloader device;
  View view;
  WindowPresenter presenter{view};
  Updater updater{device, presenter};

 private:
  void Finish() {
    if (!test::PollUntil([&] { return !updater.WorkerRunning(); })) {
      test::Stuck("a worker did not end");
    }
    updater.JoinWorker();
  }
};

class WindowAttemptsTest : public ::testing::Test {
 protected:
  WindowAttemptsTest() {
    config = test::TiledConfig({0x40, 0x20});
    config.blockCount = 2;
    image = dir.Write("fw.bin", test::MakeImage(config)).string();
  }
  test::TempDir dir;
  UpdaterConfig config;
  std::string image;
};

bool Has(const std::wstring& text, Text part) { return text.find(Tr(part)) != std::wstring::npos; }

// An ending, then an Update or a Connect of a device in another state: the second box and the
// close question say at least what the first ending left.
TEST_F(WindowAttemptsTest, BoxesAndTheCloseQuestionNeverSayLessThanIsKnown) {
  struct Case {
    const char* name;
    DeviceSetup first;      // the device during the first update
    bool firstConnect;      // the first is a Connect instead
    DeviceSetup then;       // the device afterwards
    bool thenUpdate;        // then an Update; otherwise a Connect
    Text said;              // the second box says this of the device...
    std::optional<Text> unsaid;    // ...and not this
    std::optional<Text> question;  // the close question's state, if one is asked
  };
  const DeviceSetup fine = [](FakeBootloader&) {};
  const DeviceSetup unplugged = [](FakeBootloader& d) { d.failWritesOf = Command::Data; };
  const DeviceSetup gone = [](FakeBootloader& d) { d.failWritesOf = Command::Erase; };
  const DeviceSetup absent = [](FakeBootloader& d) { d.openResult = OpenResult::NotFound; };
  const DeviceSetup silentStart = [](FakeBootloader& d) { d.On(Command::Start, Silent); };
  const DeviceSetup silentData = [](FakeBootloader& d) { d.On(Command::Data, Silent); };
  const DeviceSetup refusedErase = [](FakeBootloader& d) { d.On(Command::Erase, RefuseErase); };
  const std::vector<Case> cases = {
      {"success, then the device left", fine, false, gone, true, Text::StateLeftAfterUpdate,
       Text::StateMaybeErased, std::nullopt},
      {"unplugged, Update again while gone", unplugged, false, gone, true, Text::StatePartlyWritten,
       Text::StateMaybeErased, Text::StatePartlyWritten},
      {"unplugged, Connect silent", unplugged, false, silentStart, false, Text::StatePartlyWritten,
       Text::StateNothingWritten, Text::StatePartlyWritten},
      {"unplugged, then absent", unplugged, false, absent, false, Text::StatePartlyWritten,
       Text::StateNothingWritten, Text::StatePartlyWritten},
      {"silent in the download, erase refused", silentData, false, refusedErase, true,
       Text::StatePartlyWritten, Text::StateMaybeErased, Text::StatePartlyWritten},
      {"erase refused, then again", refusedErase, false, refusedErase, true, Text::StateMaybeErased,
       std::nullopt, Text::StateMaybeErased},
      {"erase refused, then the device left", refusedErase, false, gone, true, Text::StateMaybeErased,
       std::nullopt, Text::StateMaybeErased},
      {"success, then Connect silent", fine, false, silentStart, false, Text::StateNothingWritten,
       std::nullopt, std::nullopt},
      {"absent, then the erase refused", absent, true, refusedErase, true, Text::StateMaybeErased,
       std::nullopt, Text::StateMaybeErased},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(config);
    w.Browse(image);
    c.first(w.device);
    if (c.firstConnect) {
      w.Connect();
    } else {
      w.Update();
    }
    w.device.failWritesOf.reset();
    w.device.openResult = OpenResult::Opened;
    c.then(w.device);
    if (c.thenUpdate) {
      w.Update();
    } else {
      w.Connect();
    }
    ASSERT_FALSE(w.view.boxes.empty());
    const std::wstring advice = w.view.boxes.back().advice;
    EXPECT_TRUE(Has(advice, c.said)) << WideToUtf8(advice);
    if (c.unsaid) {
      EXPECT_FALSE(Has(advice, *c.unsaid)) << WideToUtf8(advice);
    }
    const std::wstring question = w.Question();
    if (c.question) {
      EXPECT_TRUE(question.starts_with(Tr(*c.question))) << WideToUtf8(question);
    } else {
      EXPECT_EQ(question, L"");
    }
  }
}

// Connect is an attempt of its own: its lines, then Update for a verified image and the focus on
// it; the next update's bar starts from what the window showed and ends full, once per position.
TEST_F(WindowAttemptsTest, ConnectAndUpdateRunAsAttemptsTheWindowObserves) {
  Window w(config);
  w.Browse(image);
  w.view.lines.clear();
  w.Connect();
  EXPECT_EQ(w.view.lines, std::vector<std::wstring>{L"Current Device Version: FW 3-17"});
  EXPECT_TRUE(w.view.update);
  EXPECT_EQ(w.view.focus, Control::Update);
  EXPECT_FALSE(w.device.Written().empty()) << "Connect sent its start command";
  w.Update();
  ASSERT_FALSE(w.view.bar.empty());
  EXPECT_EQ(w.view.bar.back(), 1000);
  for (std::size_t i = 1; i < w.view.bar.size(); ++i) {
    EXPECT_LT(w.view.bar[i - 1], w.view.bar[i]) << "a position shown twice";
  }
  ASSERT_EQ(w.view.boxes.size(), 1u);
  EXPECT_EQ(w.view.boxes[0].line, L"Update complete");
  EXPECT_EQ(w.view.focus, Control::Update);
}

// The title names the description; every box's caption is the title, cut to 259 characters.
TEST_F(WindowAttemptsTest, TheTitleIsEveryBoxsCaption) {
  for (const std::size_t length : {std::size_t{5}, std::size_t{300}}) {
    UpdaterConfig named = config;
    named.deviceName = std::wstring(length, L'N');
    named.configVersion = "2.1";
    Window w(named);
    EXPECT_EQ(w.view.title, named.deviceName + L" Updater v2.1");
    w.device.openResult = OpenResult::NotFound;
    w.Connect();
    ASSERT_EQ(w.view.captions.size(), 1u);
    EXPECT_EQ(w.view.captions[0], w.view.title.substr(0, 259));
  }
}

// Once a stop signal came, no box waits for an operator who is not there; the log keeps the line.
TEST_F(WindowAttemptsTest, NoBoxAfterAStopSignal) {
  Window w(config);
  w.presenter.StopSignal(15, w.updater);
  w.device.openResult = OpenResult::NotFound;
  w.Connect();
  EXPECT_TRUE(w.view.boxes.empty());
  EXPECT_NE(std::find(w.view.lines.begin(), w.view.lines.end(), L"Can't find device"),
            w.view.lines.end());
}

}  // namespace
}  // namespace kelmir
