#pragma once
// The updater's one window. It owns the procedures' state (through Updater); the procedures do
// the work, the presenter holds the rules and observes the attempts, the window shows both.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/language_support.hpp"
#include "app/log_list.hpp"
#include "common/sink.hpp"
#include "device/hid_device.hpp"
#include "history/history_path.hpp"
#include "history/upload_thread.hpp"
#include "presenter/window_presenter.hpp"
#include "update/updater.hpp"

namespace kelmir {

struct DialogOptions {
  // The command line as the system passed it, program path first.
  std::vector<std::string> arguments = {};
  // The channel to the device; none means the HID channel the window owns.
  DeviceChannel* device = nullptr;
  // A configuration document read in place of the embedded one.
  std::optional<std::string> document = std::nullopt;
  // The sign that a close was refused; none means the system's beep.
  std::function<void()> beep = nullptr;
};

class CKelmirDlg final : public QDialog, private WindowView {
  Q_OBJECT

 public:
  explicit CKelmirDlg(DialogOptions options = {});
  // Serves still-running workers' requests until they have ended, then joins them.
  ~CKelmirDlg() override;
  CKelmirDlg(const CKelmirDlg&) = delete;
  CKelmirDlg& operator=(const CKelmirDlg&) = delete;

  // SIGINT, SIGTERM or SIGHUP: the update, if any, stops between two transactions, and the
  // window closes once its workers have ended, without waiting on a message box.
  void OnStopSignal(int signal);
  // 128 + the signal that closed the window, or 0.
  int StopStatus() const { return presenter.StopStatus(); }

  // The OK and Cancel commands: Enter with no push button focused, Escape, the close box.
  void accept() override;
  void reject() override;

  // Whether start-up loaded the configuration and got to its end.
  bool Initialised() const { return initialised; }
  Updater& Procedures() { return updater; }
  // From a click on Connect until the window has seen its end.
  bool Connecting() const { return presenter.Connecting(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool OnInitDialog(const DialogOptions& options);
  // The embedded description, or the document the options hand in.
  bool LoadDescription(const DialogOptions& options);
  void ApplyTemplate();
  QWidget* ControlById(int id);
  // Names and descriptions for assistive technologies, in the operator's language.
  void NameControls();
  void OnBrowse();
  void OnStartUpdate();

  // The view of the presenter, on the dialog's thread.
  void OnWindowThread(const std::function<void()>& f) override;
  void AppendLog(const std::wstring& line) override;
  void EnableControl(Control control, bool enabled) override;
  void FocusControl(Control control) override;
  void ShowBusy(bool busy) override;
  void Beep() override { beep(); }
  void ShowTitle(const std::wstring& title) override;
  void ShowBox(const std::wstring& caption, const Notice& notice) override;
  bool Confirm(const std::wstring& caption, const std::wstring& question) override;
  void ShowProgress(int position) override;
  void ShowElapsed(const std::wstring& text) override;
  void RunTimer(bool run) override;
  void DismissMessage() override;
  void Close() override;

  // First: the font it sets is the one the template's dialog units are measured in.
  LanguageSupport language;
  QLineEdit pathEdit{this};
  QPushButton browseButton{this};
  CLogList logList{this};
  QPushButton updateButton{this};
  QProgressBar progressBar{this};
  QLabel timeLabel{this};
  QPushButton connectButton{this};
  QTimer timer{this};
  bool initialised = false;
  QMessageBox* shownBox = nullptr;  // the message box open now, if any
  std::function<void()> beep;
  CHIDDevice hidDevice;
  DeviceChannel& device;
  // Records go to the central server, when one is configured, from a thread of its own; a
  // problem there never opens a box (kelmir-cli sync --status tells it).
  BackgroundUpload upload{DefaultHistoryPath()};
  const UpdateHistory history{"kelmir", DefaultHistoryPath(), [this] { upload.Wake(); }};
  WindowPresenter presenter{static_cast<WindowView&>(*this)};
  // Its workers report through everything above.
  Updater updater;
};

}  // namespace kelmir
