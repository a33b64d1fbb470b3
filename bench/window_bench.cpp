// A whole update through the window on the offscreen platform, for comparing its download with
// kelmir-cli's under the simulated device. Usage: window_bench IMAGE.bin (under kelmir-devsim).

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include "app/kelmir_dlg.hpp"
#include "tests/app/window_driver.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_bench IMAGE.bin\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  kelmir::test::ModalCloser closer;
  closer.fileChoice = QString::fromLocal8Bit(argv[1]);
  kelmir::CKelmirDlg dialog;
  dialog.show();
  const kelmir::test::Controls w(dialog);
  QTest::mouseClick(w.browseButton, Qt::LeftButton);
  if (!kelmir::test::ClickConnect(dialog)) return 1;
  QTest::mouseClick(w.updateButton, Qt::LeftButton);
  const bool ended = kelmir::test::WaitUntil(
      [&] { return !dialog.Procedures().WorkerRunning() && !w.TimerRunning(); },
      std::chrono::minutes(5));
  const bool complete = ended && !w.Log().empty() && w.Log().back() == L"Update complete";
  std::puts(complete ? "Update complete" : "failed");
  return complete ? 0 : 1;
}
