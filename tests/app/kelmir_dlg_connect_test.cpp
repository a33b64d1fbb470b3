// Connect runs off the window's thread: while a silent device uses up its retries the window
// stays locked, shows the wait cursor, repaints and shows each line as it comes; the lines, the
// box and the buttons afterwards are those of a Connect that blocks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QTest>

#include <csignal>
#include <semaphore>

#include "tests/app/window_fixture.hpp"

namespace kelmir {
namespace {

using test::FakeBootloader;
using test::kLocked;
using test::kReady;
using test::Lines;
using test::Tail;
using test::WindowTest;

const std::wstring kNoAnswer = L"Read start code reply fail(349)";
const std::wstring kExhausted = L"Device is not in upgrade mode(411)";

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

class ConnectTest : public WindowTest {
 protected:
  // A device that never answers the start command, whose every wait for a reply ends when the
  // test lets it (or after a while, so that a window that blocks fails instead of hanging).
  void SilentDevice() {
    device->On(Command::Start, [](const Report&, int) { return std::nullopt; });
    device->beforeRead = [this] { (void)waits.try_acquire_for(std::chrono::seconds(10)); };
  }
  // Connect's reads still held when the test ends go free.
  void TearDown() override {
    waits.release(8);
    if (dialog) {
      EXPECT_TRUE(test::WaitUntil([&] { return !dialog->Connecting(); }));
    }
    WindowTest::TearDown();
  }
  void Press() { QTest::mouseClick(controls->connectButton, Qt::LeftButton); }
  std::size_t Count(const std::wstring& line) const {
    const Lines log = Log();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), line));
  }
  std::counting_semaphore<64> waits{0};
};

std::optional<Qt::CursorShape> OverrideCursor() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr ? std::optional(cursor->shape()) : std::nullopt;
}

TEST_F(ConnectTest, ASilentDeviceLeavesTheWindowLiveAndEachRetryShowsAsItComes) {
  OpenSmall();
  MakeReady();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  SilentDevice();
  const std::size_t before = Log().size();
  const PaintCounter list(controls->logList->viewport());
  Press();
  // The click has returned while Connect waits for its first reply.
  EXPECT_TRUE(dialog->Connecting());
  EXPECT_EQ(Enabled(), kLocked);
  EXPECT_EQ(OverrideCursor(), Qt::WaitCursor);
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const int paints = list.paints;
    waits.release();
    ASSERT_TRUE(test::WaitUntil([&] { return Count(kNoAnswer) == attempt; }));
    EXPECT_TRUE(test::WaitUntil([&] { return list.paints > paints; })) << "the log repaints";
    if (attempt < 3) {
      EXPECT_TRUE(dialog->Connecting());
      EXPECT_EQ(Enabled(), kLocked);
      EXPECT_EQ(OverrideCursor(), Qt::WaitCursor);
      EXPECT_EQ(Log().size(), before + attempt) << "no line ahead of its time";
    }
  }
  waits.release();  // the last wait, for any reply still owed
  ASSERT_TRUE(test::WaitUntil([&] { return !dialog->Connecting(); }));
  const Lines log = Log();
  EXPECT_EQ(Lines(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
            (Lines{kNoAnswer, kNoAnswer, kNoAnswer, kExhausted}));
  EXPECT_EQ(BoxTexts(), std::vector<QString>{QString::fromStdWString(
                            kExhausted + L"\n\nThe device did not answer. Nothing was written to "
                                         L"the device. Put it into upgrade mode as the "
                                         L"instructions say, then connect again.")});
  // A failed Connect leaves Update as the earlier Connect left it.
  EXPECT_EQ(Enabled(), kReady);
  EXPECT_EQ(OverrideCursor(), std::nullopt);
}

TEST_F(ConnectTest, CloseIsRefusedWhileConnectRunsAndAllowedOnceItHasEnded) {
  int beeps = 0;
  OpenSmall({.beep = [&] { ++beeps; }});
  SilentDevice();
  Press();
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(Count(L"The window can be closed once Connect has ended"), 1u);
  waits.release(8);
  ASSERT_TRUE(test::WaitUntil([&] { return !dialog->Connecting(); }));
  EXPECT_EQ(Tail(Log(), 4), (Lines{kNoAnswer, kNoAnswer, kNoAnswer, kExhausted}));
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(beeps, 2);
}

// A logout or a kill during Connect: the window closes once Connect has ended, with no box left
// waiting for an operator who is gone.
TEST_F(ConnectTest, AStopSignalDuringConnectClosesOnceItHasEndedWithoutABox) {
  OpenSmall();
  SilentDevice();
  Press();
  dialog->OnStopSignal(SIGTERM);
  EXPECT_TRUE(dialog->isVisible()) << "Connect still uses the device";
  waits.release(8);
  ASSERT_TRUE(test::WaitUntil([&] { return !dialog->isVisible(); }));
  EXPECT_FALSE(dialog->Connecting());
  EXPECT_EQ(Log().back(), kExhausted);
  EXPECT_TRUE(closer.Boxes().empty());
  EXPECT_EQ(dialog->StopStatus(), 128 + SIGTERM);
  EXPECT_EQ(OverrideCursor(), std::nullopt);
}

}  // namespace
}  // namespace kelmir
