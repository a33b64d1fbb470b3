#include "app/kelmir_dlg.hpp"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>

#include <algorithm>
#include <span>

#include "app/accessibility.hpp"
#include "app/app_icon.hpp"
#include "presenter/command_line.hpp"
#include "app/dialog_template.hpp"
#include "app/image_folder.hpp"
#include "common/catalog.hpp"
#include "common/text.hpp"
#include "config/load_config.hpp"
#include "config/resources.hpp"
#include "presenter/window_displays.hpp"

namespace kelmir {
namespace {

QString ToQString(const std::wstring& text) { return QString::fromStdWString(text); }

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}


QRect PixelRect(const DialogRect& units, DialogBaseUnits base, int grid) {
  const DialogRect p = SnapToGrid(ToPixels(units, base), grid);
  return {p.x, p.y, p.width, p.height};
}

// The normal cursor for the life of the object, over a wait cursor set around a blocking call:
// a message box waits for the operator, not for the device.
class NormalCursor {
 public:
  NormalCursor() {
    while (const QCursor* cursor = QApplication::overrideCursor()) {
      saved_.push_back(*cursor);
      QApplication::restoreOverrideCursor();
    }
  }
  ~NormalCursor() {
    for (auto c = saved_.rbegin(); c != saved_.rend(); ++c) QApplication::setOverrideCursor(*c);
  }
  NormalCursor(const NormalCursor&) = delete;
  NormalCursor& operator=(const NormalCursor&) = delete;

 private:
  std::vector<QCursor> saved_;
};

}  // namespace

CKelmirDlg::CKelmirDlg(DialogOptions options)
    : QDialog(nullptr),
      language(options.document ? kLanguageNeutral : UserLanguage()),
      beep(options.beep ? std::move(options.beep) : [] { QApplication::beep(); }),
      device(options.device != nullptr ? *options.device : hidDevice),
      updater(device, presenter) {
  updater.SetObserver(presenter);
  updater.SetHistory(&history);
  ApplyTemplate();
  connect(&browseButton, &QPushButton::clicked, this, &CKelmirDlg::OnBrowse);
  connect(&updateButton, &QPushButton::clicked, this, &CKelmirDlg::OnStartUpdate);
  connect(&timer, &QTimer::timeout, this, [this] { presenter.TimerTick(updater); });
  connect(&connectButton, &QPushButton::clicked, this, [this] { presenter.ConnectPressed(updater); });
  connect(&logList, &CLogList::SaveFailed, this,
          [this](const QString& text) { presenter.ShowMessage(text.toStdWString()); });
  initialised = OnInitDialog(options);
}

CKelmirDlg::~CKelmirDlg() {
  // A worker blocked on a request to this window would never end if the requests went unserved.
  while (updater.WorkerRunning()) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  updater.JoinWorker();
  // Its end may not have been served: the wait cursor goes with the window.
  if (presenter.Connecting()) presenter.ConnectEnded(false);
}

void CKelmirDlg::ApplyTemplate() {
  setWindowTitle(QStringLiteral("Updater"));
  // An application window of its own: a dialog type would make it transient for an invisible
  // leader window, and many taskbars leave such windows out.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const QFontMetrics metrics(font());
  const DialogBaseUnits base = BaseUnits(
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
      metrics.height());
  // At a fractional scale factor, edges between device pixels lose the lines drawn along them.
  const int grid = PixelGrid(devicePixelRatioF());
  setFixedSize(PixelRect(kDialogSize, base, grid).size());

  QWidget* previous = nullptr;
  for (const ControlTemplate& c : kDialogControls) {
    QWidget* widget = ControlById(c.id);
    if (widget == nullptr) continue;
    widget->setObjectName(QString::fromLatin1(c.name));
    widget->setProperty("controlId", c.id);
    widget->setGeometry(PixelRect(c.rect, base, grid));
  }
  for (const int id : ScreenOrder()) {
    QWidget* widget = ControlById(id);
    if (widget == nullptr || widget->focusPolicy() == Qt::NoFocus) continue;
    if (previous != nullptr) setTabOrder(previous, widget);
    previous = widget;
  }
  // Browse is the first step; the path field only shows what it chose.
  browseButton.setFocus(Qt::OtherFocusReason);
  NameControls();

  pathEdit.setReadOnly(true);
  browseButton.setText(QStringLiteral("Browse"));
  updateButton.setText(QStringLiteral("Update"));
  connectButton.setText(QStringLiteral("Connect"));
  updateButton.setEnabled(false);
  // No push button is the default: Enter on a button presses that button, elsewhere it closes.
  for (QPushButton* button : {&browseButton, &updateButton, &connectButton}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  logList.setUniformItemSizes(true);
  logList.setSelectionMode(QAbstractItemView::SingleSelection);
  progressBar.setTextVisible(false);
  // Not the bar's "no value yet" (-1): nothing was written.
  progressBar.setValue(0);
  progressBar.setFocusPolicy(Qt::NoFocus);
  timeLabel.setText(QStringLiteral("00:00.000"));
  timeLabel.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  timeLabel.setFrameStyle(QFrame::Panel | QFrame::Sunken);
  timeLabel.setFocusPolicy(Qt::NoFocus);
  timer.setObjectName(QStringLiteral("elapsedTimer"));
  timer.setInterval(kElapsedTimerPeriodMs);
}

QWidget* CKelmirDlg::ControlById(int id) {
  switch (id) {
    case kPathEditId: return &pathEdit;
    case kBrowseId: return &browseButton;
    case kLogListId: return &logList;
    case kUpdateId: return &updateButton;
    case kProgressId: return &progressBar;
    case kTimeLabelId: return &timeLabel;
    case kConnectId: return &connectButton;
    default: return nullptr;
  }
}

void CKelmirDlg::NameControls() {
  InstallAccessibleInterfaces();
  const auto text = [](Text t) { return QString::fromWCharArray(Tr(t)); };
  pathEdit.setAccessibleName(text(Text::NameImagePath));
  pathEdit.setAccessibleDescription(text(Text::DescribeImagePath));
  browseButton.setAccessibleDescription(text(Text::DescribeBrowse));
  logList.setAccessibleName(text(Text::NameLog));
  logList.setAccessibleDescription(text(Text::DescribeLog));
  updateButton.setAccessibleDescription(text(Text::DescribeUpdate));
  progressBar.setAccessibleName(text(Text::NameProgress));
  progressBar.setAccessibleDescription(text(Text::DescribeProgress));
  timeLabel.setAccessibleName(text(Text::NameElapsed));
  timeLabel.setAccessibleDescription(text(Text::DescribeElapsed));
  connectButton.setAccessibleDescription(text(Text::DescribeConnect));
}

bool CKelmirDlg::OnInitDialog(const DialogOptions& options) {
  setWindowIcon(AppIcon());
  if (!LoadDescription(options)) return false;
  progressBar.setRange(0, kProgressBarMax);
  presenter.ConfigLoaded(updater.Config());
  updater.SetDebugMode(DebugSwitch(options.arguments));
  return true;
}

bool CKelmirDlg::LoadDescription(const DialogOptions& options) {
  if (!options.document) return updater.LoadConfiguration().loaded;
  UpdaterConfig config;
  const bool loaded = LoadConfigDocument(
      std::span(reinterpret_cast<const std::uint8_t*>(options.document->data()),
                options.document->size()),
      config, presenter);
  updater.UseConfiguration(std::move(config));
  return loaded;
}

void CKelmirDlg::OnWindowThread(const std::function<void()>& f) {
  if (QThread::currentThread() == thread()) {
    f();
  } else {
    QMetaObject::invokeMethod(this, [&f] { f(); }, Qt::BlockingQueuedConnection);
  }
}

void CKelmirDlg::AppendLog(const std::wstring& line) { logList.Append(ToQString(line)); }

void CKelmirDlg::ShowTitle(const std::wstring& title) { setWindowTitle(ToQString(title)); }

void CKelmirDlg::ShowBox(const std::wstring& caption, const Notice& notice) {
  const NormalCursor normal;
  QMessageBox box(BoxIcon(notice.icon), ToQString(caption), ToQString(notice.Text()),
                  QMessageBox::Ok, this);
  shownBox = &box;
  box.exec();
  shownBox = nullptr;
}

bool CKelmirDlg::Confirm(const std::wstring& caption, const std::wstring& question) {
  const NormalCursor normal;
  QMessageBox box(QMessageBox::Warning, ToQString(caption), ToQString(question),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  shownBox = &box;
  const int answer = box.exec();
  shownBox = nullptr;
  return answer == QMessageBox::Yes;
}

void CKelmirDlg::EnableControl(Control control, bool enabled) {
  switch (control) {
    case Control::Browse: browseButton.setEnabled(enabled); break;
    case Control::Update: updateButton.setEnabled(enabled); break;
    case Control::Connect: connectButton.setEnabled(enabled); break;
  }
}

void CKelmirDlg::FocusControl(Control control) {
  QPushButton& button = control == Control::Browse   ? browseButton
                        : control == Control::Update ? updateButton
                                                     : connectButton;
  // In a window that a box has made inactive, the focus is taken when it is active again.
  button.setFocus(Qt::OtherFocusReason);
}

void CKelmirDlg::ShowBusy(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void CKelmirDlg::ShowProgress(int position) { progressBar.setValue(position); }

void CKelmirDlg::ShowElapsed(const std::wstring& text) { ShowValue(timeLabel, ToQString(text)); }

void CKelmirDlg::RunTimer(bool run) {
  if (run) {
    timer.start();
  } else {
    timer.stop();
  }
}

void CKelmirDlg::DismissMessage() {
  if (shownBox != nullptr) shownBox->done(QMessageBox::Ok);
}

void CKelmirDlg::Close() { QDialog::reject(); }

void CKelmirDlg::OnBrowse() {
  QFileDialog dialog(this);
  // Qt's own dialog, as the platform's open dialogs refuse a name that does not exist.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(QString::fromWCharArray(Tr(Text::ImageOpenFilter)).split(QStringLiteral(";;")));
  if (const QString folder = LastImageFolder(); !folder.isEmpty()) dialog.setDirectory(folder);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  if (path.isEmpty()) return;
  RememberImageFolder(path);
  pathEdit.setText(path);
  // The name's bytes as the system knows them, not text that went through Unicode and back.
  presenter.BrowseEnded(Chosen(updater.Browse(QFile::encodeName(path).toStdString())));
}

void CKelmirDlg::OnStartUpdate() {
  // A disabled button passes the focus on along the tab order, into the path field with its
  // text selected; the log is where the update shows.
  logList.setFocus(Qt::OtherFocusReason);
  presenter.UpdatePressed(updater);
}

void CKelmirDlg::OnStopSignal(int signal) { presenter.StopSignal(signal, updater); }

void CKelmirDlg::accept() {
  if (presenter.CloseCommand(updater)) QDialog::accept();
}

void CKelmirDlg::reject() {
  if (presenter.CloseCommand(updater)) QDialog::reject();
}

void CKelmirDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus marks from the start, not only after the first Tab (showing clears the attribute).
  setAttribute(Qt::WA_KeyboardFocusChange);
}

void CKelmirDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  // Enter on a push button presses it; elsewhere it is the OK command.
  if (enter && plain) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
    } else {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace kelmir
