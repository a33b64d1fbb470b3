#pragma once
// Drives the main window in tests: finds its controls, answers the modal boxes and file dialogs
// it opens, and waits without sleeping the event loop.

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "app/kelmir_dlg.hpp"

namespace kelmir::test {

// A message box as the operator saw it.
struct SeenBox {
  QString caption;
  QString text;
  bool hasIcon = false;
  int buttonCount = 0;
  QString okText;
  // The text's label is as large as its text needs and the box lies on the screen.
  bool textWhole = false;
};

// A file dialog as the operator saw it.
struct SeenFileDialog {
  QString title;
  QString directory;
};

// Polls every 5 ms for a modal window: records and closes message boxes, and answers file
// dialogs with the chosen path (or cancels them when there is none).
class ModalCloser {
 public:
  ModalCloser();

  std::optional<QString> fileChoice;
  // Runs while a box is open, before it is closed.
  std::function<void(const SeenBox&)> whileOpen;

  std::vector<SeenBox> Boxes() const { return boxes_; }
  int FileDialogs() const { return static_cast<int>(fileDialogs_.size()); }
  std::vector<SeenFileDialog> FileDialogsSeen() const { return fileDialogs_; }
  void Clear() {
    boxes_.clear();
    fileDialogs_.clear();
  }

 private:
  void Poll();

  QTimer timer_;
  std::vector<SeenBox> boxes_;
  std::vector<SeenFileDialog> fileDialogs_;
  bool busy_ = false;
};

// Serves events until done() holds or the limit passes; false on time-out.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// Clicks Connect and serves events until the window has seen its end; false on time-out.
[[nodiscard]] bool ClickConnect(CKelmirDlg& dialog,
                                std::chrono::milliseconds limit = std::chrono::seconds(20));

struct Buttons {
  bool browse;
  bool update;
  bool connect;
  bool operator==(const Buttons&) const = default;
  friend void PrintTo(const Buttons& b, std::ostream* os) {
    *os << "{browse " << b.browse << ", update " << b.update << ", connect " << b.connect << "}";
  }
};

// The window's controls, by the names of the members they are bound to.
struct Controls {
  explicit Controls(CKelmirDlg& dialog);

  Buttons Enabled() const;
  std::vector<std::wstring> Log() const;
  bool TimerRunning() const;

  QLineEdit* pathEdit;
  QPushButton* browseButton;
  QListWidget* logList;
  QPushButton* updateButton;
  QProgressBar* progressBar;
  QLabel* timeLabel;
  QPushButton* connectButton;
  QTimer* timer;
};

}  // namespace kelmir::test
