// A whole update through the window and the real HID channel, run under kelmir-devsim, which
// shows a simulated bootloader on an emulated hidraw node. KELMIR_TEST_IMAGE names the image.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/kelmir_dlg.hpp"
#include "common/text.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/app/window_driver.hpp"
#include "tests/app/window_fixture.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::wstring>;

// The whole log of a run as tests/support/window_logs/NAME.txt has it, one line each in UTF-8:
// the Windows window's test under Wine (tests/windows/window_under_devsim.sh) compares its log
// with the same file, so both windows show the same lines.
Lines ExpectedLog(const std::string& name) {
  std::ifstream file(std::filesystem::path(KELMIR_WINDOW_LOGS) / (name + ".txt"));
  Lines lines;
  for (std::string line; std::getline(file, line);) lines.push_back(Utf8ToWide(line));
  return lines;
}

// The image without its last byte, named as the Windows window's test names it.
std::filesystem::path ShortImage(const test::TempDir& dir, const char* image) {
  std::ifstream file(image, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  bytes.pop_back();
  return dir.Write("short.bin", bytes);
}

int Milliseconds(const QString& elapsed) {
  // "MM:SS.mmm"
  const auto minutes = elapsed.section(':', 0, 0).toInt();
  const auto rest = elapsed.section(':', 1);
  return minutes * 60000 + rest.section('.', 0, 0).toInt() * 1000 + rest.section('.', 1).toInt();
}

// Runs first: a SIGTERM mid-download stops between two transactions and closes the window
// without a message box; the whole update below then completes on the same device.
TEST(WindowUnderDevsim, ASignalMidDownloadStopsAndClosesWithoutABox) {
  const char* image = std::getenv("KELMIR_TEST_IMAGE");
  ASSERT_NE(image, nullptr) << "run under kelmir-devsim by CTest";
  test::ModalCloser closer;
  closer.fileChoice = QString::fromLocal8Bit(image);
  CKelmirDlg dialog;
  dialog.show();
  const test::Controls w(dialog);
  QTest::mouseClick(w.browseButton, Qt::LeftButton);
  ASSERT_TRUE(test::ClickConnect(dialog));
  QTest::mouseClick(w.updateButton, Qt::LeftButton);
  ASSERT_TRUE(test::WaitUntil([&] { return w.progressBar->value() >= 100; },
                              std::chrono::minutes(1)));
  dialog.OnStopSignal(SIGTERM);
  ASSERT_TRUE(test::WaitUntil([&] { return !dialog.isVisible(); }, std::chrono::minutes(1)))
      << "the window did not close";
  EXPECT_FALSE(dialog.Procedures().WorkerRunning());
  EXPECT_EQ(w.Log().back(),
            L"Update interrupted: the device stays in upgrade mode; run the update again to "
            L"complete it");
  EXPECT_TRUE(closer.Boxes().empty()) << "a message box waited for the operator";
  EXPECT_LT(w.progressBar->value(), 999);
  EXPECT_EQ(dialog.StopStatus(), 128 + SIGTERM);
}

// The run the Windows window's test makes: a short image, the image, Connect, Update with a close
// refused while it runs; the log holds the same lines from the first to the last.
TEST(WindowUnderDevsim, UpdatesTheSimulatedDeviceFromAMadeImage) {
  const char* image = std::getenv("KELMIR_TEST_IMAGE");
  ASSERT_NE(image, nullptr) << "run under kelmir-devsim by CTest";
  ASSERT_EQ(std::filesystem::path(image).filename(), "image.bin");
  const test::TempDir dir;
  test::ModalCloser closer;
  CKelmirDlg dialog;
  dialog.show();
  const test::Controls w(dialog);
  ASSERT_EQ(dialog.windowTitle(), "Orvane Updater v2.1");

  closer.fileChoice = QString::fromStdString(ShortImage(dir, image).string());
  QTest::mouseClick(w.browseButton, Qt::LeftButton);
  closer.fileChoice = QString::fromLocal8Bit(image);
  QTest::mouseClick(w.browseButton, Qt::LeftButton);
  ASSERT_TRUE(test::ClickConnect(dialog));
  ASSERT_EQ(w.Enabled(), (test::Buttons{true, true, true}));
  QTest::mouseClick(w.updateButton, Qt::LeftButton);
  EXPECT_EQ(w.Enabled(), (test::Buttons{false, false, false}));
  ASSERT_TRUE(test::WaitUntil([&] { return w.progressBar->value() > 0; }));
  QTest::keyClick(w.logList, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible()) << "closed during the update";
  ASSERT_TRUE(test::WaitUntil(
      [&] { return !dialog.Procedures().WorkerRunning() && !w.TimerRunning(); },
      std::chrono::minutes(2)));

  EXPECT_EQ(w.Log(), ExpectedLog("update"));
  ASSERT_EQ(closer.Boxes().size(), 1u);
  EXPECT_EQ(closer.Boxes()[0].text, "Update complete");
  EXPECT_EQ(closer.Boxes()[0].caption, "Orvane Updater v2.1");
  // 8192 reports of 500/8192 and 3328 of 500/3328 add up to just below 1000, yet every byte
  // written is a full bar.
  EXPECT_EQ(w.progressBar->value(), 1000);
  EXPECT_GE(Milliseconds(w.timeLabel->text()), 3000) << w.timeLabel->text().toStdString();
  EXPECT_EQ(w.Enabled(), (test::Buttons{true, true, true}));
  EXPECT_EQ(w.pathEdit->text(), QString::fromLocal8Bit(image));
}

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

// Under kelmir-devsim --fault start:silent: the device never answers the start command.
TEST(WindowUnderSilentDevsim, RepaintsAndShowsEachRetryLineWhileConnectRuns) {
  ASSERT_NE(std::getenv("KELMIR_TEST_IMAGE"), nullptr) << "run under kelmir-devsim by CTest";
  test::ModalCloser closer;
  // One second per attempt instead of the shipped three.
  CKelmirDlg dialog({.document = test::Replaced(test::NeutralDocument(), "<timeout>3000</timeout>",
                                                "<timeout>1000</timeout>")});
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const test::Controls w(dialog);
  const std::size_t before = w.Log().size();
  const PaintCounter list(w.logList->viewport());
  const std::wstring noAnswer = L"Read start code reply fail(349)";
  const auto retries = [&] {
    const Lines log = w.Log();
    return std::count(log.begin(), log.end(), noAnswer);
  };
  QTest::mouseClick(w.connectButton, Qt::LeftButton);
  EXPECT_TRUE(dialog.Connecting()) << "the click returned while Connect waits";
  // The first two lines come a second before the next one: each shows and paints while Connect
  // still runs, with the buttons locked.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const int paints = list.paints;
    ASSERT_TRUE(test::WaitUntil([&] { return retries() == attempt; }));
    EXPECT_TRUE(test::WaitUntil([&] { return list.paints > paints && retries() == attempt; }))
        << "painted before the next retry";
    EXPECT_TRUE(dialog.Connecting());
    EXPECT_EQ(w.Enabled(), (test::Buttons{false, false, false}));
  }
  ASSERT_TRUE(test::WaitUntil([&] { return !dialog.Connecting(); }));
  const Lines log = w.Log();
  EXPECT_EQ(Lines(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
            (Lines{noAnswer, noAnswer, noAnswer, L"Device is not in upgrade mode(411)"}));
  ASSERT_EQ(closer.Boxes().size(), 1u);
  EXPECT_EQ(closer.Boxes()[0].text,
            "Device is not in upgrade mode(411)\n\nThe device did not answer. Nothing was written "
            "to the device. Put it into upgrade mode as the instructions say, then connect again.");
  EXPECT_EQ(w.Enabled(), (test::Buttons{true, false, true}));
}

// Under kelmir-devsim with a fault from the 100th data report on, named by KELMIR_FAULT: the
// failure's line stays first in its box, then why, what the device is left in and what to do;
// closing the window then asks first, naming that state. CTest compares the flash left behind.
TEST(WindowUnderFaultyDevsim, AFailedDownloadSaysWhatTheDeviceIsLeftInAndWhatToDo) {
  const char* image = std::getenv("KELMIR_TEST_IMAGE");
  const char* fault = std::getenv("KELMIR_FAULT");
  ASSERT_NE(image, nullptr) << "run under kelmir-devsim by CTest";
  ASSERT_NE(fault, nullptr) << "run under kelmir-devsim by CTest";
  struct Case {
    std::string fault;
    std::wstring cause;
    std::wstring todo;
  };
  const Case cases[] = {
      {"unplug", L"The device was disconnected.",
       L"Once it is connected again, press Connect, then Update."},
      {"silent", L"The device did not answer.",
       L"Keep it connected and press Update again; if it still does not answer, unplug it, plug "
       L"it in again, press Connect, then Update."},
      {"refuse", L"The device refused what it was sent.", L"Keep it connected and press Update again."},
  };
  const auto c = std::find_if(std::begin(cases), std::end(cases),
                              [&](const Case& k) { return k.fault == fault; });
  ASSERT_NE(c, std::end(cases)) << fault;
  const std::wstring state =
      L"The device is erased and only partly written: it stays in upgrade mode with an "
      L"incomplete image.";

  test::ModalCloser closer;
  closer.fileChoice = QString::fromLocal8Bit(image);
  CKelmirDlg dialog({.document = test::Replaced(test::NeutralDocument(), "<timeout>3000</timeout>",
                                                "<timeout>1000</timeout>")});
  dialog.show();
  const test::Controls w(dialog);
  QTest::mouseClick(w.browseButton, Qt::LeftButton);
  ASSERT_TRUE(test::ClickConnect(dialog));
  QTest::mouseClick(w.updateButton, Qt::LeftButton);
  ASSERT_TRUE(test::WaitUntil(
      [&] { return !dialog.Procedures().WorkerRunning() && !w.TimerRunning(); },
      std::chrono::minutes(1)));
  EXPECT_EQ(w.Log().back(), L"Device Download Data Error(1252)");
  // The Windows window's test makes this run with the refused report.
  if (c->fault == "refuse") {
    EXPECT_EQ(w.Log(), ExpectedLog("refused_data"));
  }
  ASSERT_FALSE(closer.Boxes().empty());
  const test::SeenBox failed = closer.Boxes().back();
  EXPECT_EQ(failed.text.toStdWString(),
            L"Device Download Data Error(1252)\n\n" + c->cause + L" " + state + L" " + c->todo);
  EXPECT_TRUE(failed.hasIcon);

  dialog.close();
  EXPECT_TRUE(dialog.isVisible()) << "the question was answered No";
  ASSERT_GE(closer.Boxes().size(), 2u);
  EXPECT_EQ(closer.Boxes().back().text.toStdWString(), state + L" Close the window anyway?");
  EXPECT_EQ(closer.Boxes().back().buttonCount, 2);
}

// Under kelmir-devsim --fault end:leave: the device restarts after the end command, as a real one
// does. Update again finds it gone: its box says it left after its update, never that it may be
// erased, and the close asks nothing. Enter presses Update because the focus came back to it.
// CTest compares the flash left behind with the image.
TEST(WindowUnderLeavingDevsim, UpdateAgainSaysTheDeviceLeftAfterItsUpdate) {
  const char* image = std::getenv("KELMIR_TEST_IMAGE");
  ASSERT_NE(image, nullptr) << "run under kelmir-devsim by CTest";
  test::ModalCloser closer;
  closer.fileChoice = QString::fromLocal8Bit(image);
  CKelmirDlg dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  const test::Controls w(dialog);
  QTest::mouseClick(w.browseButton, Qt::LeftButton);
  ASSERT_TRUE(test::ClickConnect(dialog));
  const auto ended = [&] {
    return test::WaitUntil(
        [&] { return !dialog.Procedures().WorkerRunning() && !w.TimerRunning(); },
        std::chrono::minutes(1));
  };
  QTest::mouseClick(w.updateButton, Qt::LeftButton);
  ASSERT_TRUE(ended());
  ASSERT_EQ(closer.Boxes().size(), 1u);
  ASSERT_EQ(closer.Boxes()[0].text, "Update complete");

  ASSERT_EQ(dialog.focusWidget(), w.updateButton);
  QTest::keyClick(w.updateButton, Qt::Key_Return);
  ASSERT_TRUE(dialog.isVisible()) << "Enter ended the window";
  ASSERT_TRUE(ended());
  EXPECT_EQ(w.Log().back(), L"Device Erase Flash Error(1113)");
  ASSERT_EQ(closer.Boxes().size(), 2u);
  const QString failed = closer.Boxes()[1].text;
  EXPECT_TRUE(failed.startsWith("Device Erase Flash Error(1113)\n\n")) << failed.toStdString();
  EXPECT_TRUE(failed.contains(
      "The device left after its update was complete: it holds the whole new image."))
      << failed.toStdString();
  EXPECT_EQ(w.Enabled(), (test::Buttons{true, true, true}));
  EXPECT_EQ(dialog.focusWidget(), w.updateButton);

  dialog.close();
  EXPECT_FALSE(dialog.isVisible()) << "a question kept the window after a complete update";
  for (const auto& box : closer.Boxes()) {
    EXPECT_FALSE(box.text.contains("may already be erased")) << box.text.toStdString();
  }
}

}  // namespace
}  // namespace kelmir
