// Takes the README's picture of the window: runs an update under kelmir-devsim on a real X
// server and has ImageMagick's import capture the window once the download is under way.
// Usage (see docs/make-screenshot.sh): window_screenshot IMAGE.bin OUT.png

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>

#include "app/app_icon.hpp"
#include "app/kelmir_dlg.hpp"
#include "tests/app/window_driver.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_screenshot IMAGE.bin OUT.png\n");
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setWindowIcon(kelmir::AppIcon());
  kelmir::test::ModalCloser closer;
  closer.fileChoice = QString::fromLocal8Bit(argv[1]);
  kelmir::CKelmirDlg dialog;
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return 1;
  const kelmir::test::Controls w(dialog);
  QTest::mouseClick(w.browseButton, Qt::LeftButton);
  QTest::mouseClick(w.connectButton, Qt::LeftButton);
  QTest::mouseClick(w.updateButton, Qt::LeftButton);
  if (!kelmir::test::WaitUntil([&] { return w.progressBar->value() >= 420; },
                               std::chrono::minutes(2))) {
    std::fprintf(stderr, "window_screenshot: the update did not get under way\n");
    return 1;
  }
  // Let the label and the bar repaint before the capture.
  kelmir::test::WaitUntil([] { return false; }, std::chrono::milliseconds(150));
  const int captured = QProcess::execute(
      QStringLiteral("import"),
      {QStringLiteral("-window"), QString::number(dialog.winId()), QString::fromLocal8Bit(argv[2])});
  kelmir::test::WaitUntil([&] { return !dialog.Procedures().WorkerRunning(); },
                          std::chrono::minutes(2));
  return captured;
}
