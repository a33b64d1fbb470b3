/*
 * Backs the test driver. ModalCloser polls every 5 ms for the active modal widget: it records and
 * closes message boxes, and answers file dialogs with fileChoice or cancels them. WaitUntil serves
 * events in 1 ms slices until its condition holds. Controls looks each control up once by object
 * name and throws when one is missing.
 */
#include "tests/app/window_driver.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace kelmir::test {

namespace {

// A word-wrapped label fits when its height reaches heightForWidth at its width. An unwrapped one
// fits when its width reaches its size hint. The box's frame must also lie within the screen's
// available area. A missing or hidden label gives false.
bool TextWhole(const QMessageBox& box) {
  const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (label == nullptr || !label->isVisible()) return false;
  const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                      : label->width() >= label->sizeHint().width();
  return fits && box.screen()->availableGeometry().contains(box.frameGeometry());
}

}  // namespace

ModalCloser::ModalCloser() {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(5);
}

void ModalCloser::Poll() {
  if (busy_) return;  // a hook may serve events while it runs
  QWidget* modal = QApplication::activeModalWidget();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    // busy_ stays set while whileOpen runs, because the hook may serve events and the timer would
    // otherwise reach Poll again for the same box.
    busy_ = true;
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    const SeenBox seen{box->windowTitle(),
                       box->text(),
                       !box->iconPixmap().isNull(),
                       static_cast<int>(box->buttons().size()),
                       ok != nullptr ? ok->text() : QString(),
                       TextWhole(*box)};
    boxes_.push_back(seen);
    if (whileOpen) whileOpen(seen);
    // A box with an OK button is closed by clicking it, and any other box is rejected.
    box->button(QMessageBox::Ok) != nullptr ? box->button(QMessageBox::Ok)->click() : box->reject();
    busy_ = false;
  } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
    // Every file dialog is recorded, including ones about to be cancelled.
    fileDialogs_.push_back({files->windowTitle(), files->directory().absolutePath()});
    if (!fileChoice) {
      files->reject();
      return;
    }
    // The chosen path is selected and the dialog accepted, so its caller gets the path as if the
    // operator had picked it.
    files->selectFile(*fileChoice);
    QMetaObject::invokeMethod(files, "accept");
  }
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // The limit is checked before each slice. With the default, done() is given 20 s.
    if (clock.elapsed() > limit.count()) return false;
    // Each slice runs a nested event loop that a 1 ms single-shot ends, so timers, queued calls
    // and modal polling keep running while the wait lasts.
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

bool ClickConnect(CKelmirDlg& dialog, std::chrono::milliseconds limit) {
  auto* button = dialog.findChild<QPushButton*>(QStringLiteral("connectButton"));
  QTest::mouseClick(button, Qt::LeftButton);
  // The wait ends once the dialog no longer reports Connecting().
  return WaitUntil([&] { return !dialog.Connecting(); }, limit);
}

namespace {

template <typename T>
T* Find(CKelmirDlg& dialog, const char* name) {
  T* child = dialog.findChild<T*>(QString::fromLatin1(name));
  // Throws with the control's name, so a renamed or missing widget fails when Controls is built
  // rather than at first use.
  if (child == nullptr) throw std::runtime_error(std::string("no control ") + name);
  return child;
}

}  // namespace

Controls::Controls(CKelmirDlg& dialog)
    : pathEdit(Find<QLineEdit>(dialog, "pathEdit")),
      browseButton(Find<QPushButton>(dialog, "browseButton")),
      logList(Find<QListWidget>(dialog, "logList")),
      updateButton(Find<QPushButton>(dialog, "updateButton")),
      progressBar(Find<QProgressBar>(dialog, "progressBar")),
      timeLabel(Find<QLabel>(dialog, "timeLabel")),
      connectButton(Find<QPushButton>(dialog, "connectButton")),
      timer(Find<QTimer>(dialog, "elapsedTimer")) {}

Buttons Controls::Enabled() const {
  return {browseButton->isEnabled(), updateButton->isEnabled(), connectButton->isEnabled()};
}

std::vector<std::wstring> Controls::Log() const {
  std::vector<std::wstring> lines;
  for (int i = 0; i < logList->count(); ++i) lines.push_back(logList->item(i)->text().toStdWString());
  return lines;
}

bool Controls::TimerRunning() const { return timer->isActive(); }

}  // namespace kelmir::test
