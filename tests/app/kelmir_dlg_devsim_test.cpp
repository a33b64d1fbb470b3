// A whole update through the window and the real HID channel, run under kelmir-devsim, which
// shows a simulated bootloader on an emulated hidraw node. KELMIR_TEST_IMAGE names the image.

#include <gtest/gtest.h>

#include <QTest>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "app/kelmir_dlg.hpp"
#include "tests/app/window_driver.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::wstring>;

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
  QTest::mouseClick(w.connectButton, Qt::LeftButton);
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

TEST(WindowUnderDevsim, UpdatesTheSimulatedDeviceFromAMadeImage) {
  const char* image = std::getenv("KELMIR_TEST_IMAGE");
  ASSERT_NE(image, nullptr) << "run under kelmir-devsim by CTest";
  test::ModalCloser closer;
  closer.fileChoice = QString::fromLocal8Bit(image);
  CKelmirDlg dialog;
  dialog.show();
  const test::Controls w(dialog);
  ASSERT_EQ(dialog.windowTitle(), "Orvane Updater v2.1");

  QTest::mouseClick(w.browseButton, Qt::LeftButton);
  QTest::mouseClick(w.connectButton, Qt::LeftButton);
  const std::size_t beforeUpdate = w.Log().size();
  ASSERT_EQ(w.Enabled(), (test::Buttons{true, true, true}));
  QTest::mouseClick(w.updateButton, Qt::LeftButton);
  EXPECT_EQ(w.Enabled(), (test::Buttons{false, false, false}));
  ASSERT_TRUE(test::WaitUntil(
      [&] { return !dialog.Procedures().WorkerRunning() && !w.TimerRunning(); },
      std::chrono::minutes(2)));

  const Lines log = w.Log();
  const std::string name = std::filesystem::path(image).filename().string();
  const Lines expected = {
      L"Open " + std::wstring(name.begin(), name.end()), L"Verify bin file", L"Bin verify passed",
      L"Current Device Version: FW 1-1", L"Update complete"};
  EXPECT_EQ(Lines(log.end() - static_cast<std::ptrdiff_t>(expected.size()), log.end()), expected);
  EXPECT_EQ(log.size(), beforeUpdate + 1) << "no failed attempt during the update";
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

}  // namespace
}  // namespace kelmir
