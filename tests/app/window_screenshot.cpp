// Takes the README's pictures of the window on a real X server (see docs/make-screenshot.sh):
//   window_screenshot updating IMAGE.bin OUT.png   an update under kelmir-devsim, half way
//   window_screenshot access-denied OUT.png        the box of a Connect whose device refused
// The language follows the locale, as in the program.

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstring>

#include "app/app_icon.hpp"
#include "app/kelmir_dlg.hpp"
#include "tests/app/window_driver.hpp"

namespace {

using namespace std::chrono_literals;

// A device that is there but that this user may not open.
class DeniedDevice final : public kelmir::DeviceChannel {
 public:
  kelmir::OpenResult OpenDevice(std::int32_t, std::int32_t, std::uint32_t) override {
    return kelmir::OpenResult::AccessDenied;
  }
  std::string DeniedPath() const override { return "/dev/hidraw0"; }
  kelmir::IoResult WriteReport(const kelmir::Report&) override {
    return kelmir::IoTimedOut("no reply");
  }
  kelmir::IoResult ReadReportWithin(kelmir::Report&, std::uint32_t) override {
    return kelmir::IoTimedOut("no reply");
  }
  std::uint32_t TimeoutMs() const override { return 1000; }
};

// What the X server shows of these windows, from the screen itself.
bool Capture(const std::vector<QWidget*>& windows, const char* out) {
  kelmir::test::WaitUntil([] { return false; }, 300ms);  // let them repaint
  QRect area;
  for (const QWidget* w : windows) area |= w->frameGeometry();
  QScreen* screen = windows.front()->screen();
  const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  return !shot.isNull() && shot.save(QString::fromLocal8Bit(out));
}

int Updating(const char* image, const char* out) {
  kelmir::test::ModalCloser closer;
  closer.fileChoice = QString::fromLocal8Bit(image);
  kelmir::CKelmirDlg dialog;
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return 1;
  const kelmir::test::Controls w(dialog);
  QTest::mouseClick(w.browseButton, Qt::LeftButton);
  if (!kelmir::test::ClickConnect(dialog, 2min)) return 1;
  QTest::mouseClick(w.updateButton, Qt::LeftButton);
  if (!kelmir::test::WaitUntil([&] { return w.progressBar->value() >= 420; }, 2min)) {
    std::fprintf(stderr, "window_screenshot: the update did not get under way\n");
    return 1;
  }
  const bool captured = Capture({&dialog}, out);
  kelmir::test::WaitUntil([&] { return !dialog.Procedures().WorkerRunning(); }, 2min);
  return captured ? 0 : 1;
}

int AccessDenied(const char* out) {
  DeniedDevice device;
  kelmir::CKelmirDlg dialog({.device = &device});
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return 1;
  bool captured = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !QTest::qWaitForWindowExposed(box)) return;
    poll.stop();
    captured = Capture({&dialog, box}, out);
    box->accept();
  });
  poll.start(20);
  if (!kelmir::test::ClickConnect(dialog)) return 1;
  return captured ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(kelmir::AppIcon());
  if (argc == 4 && std::strcmp(argv[1], "updating") == 0) return Updating(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "access-denied") == 0) return AccessDenied(argv[2]);
  std::fprintf(stderr,
               "usage: window_screenshot updating IMAGE.bin OUT.png\n"
               "       window_screenshot access-denied OUT.png\n");
  return 2;
}
