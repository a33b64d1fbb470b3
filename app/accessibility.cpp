#include "app/accessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include <memory>
#include <mutex>

#include "app/kelmir_dlg.hpp"

namespace kelmir {
namespace {

// A label named for what it shows: a screen reader says "Elapsed time, 00:12.300", and the name
// does not change ten times a second. The time is its value and its read-only text too: AT-SPI
// carries no textual value, only the text interface.
class ValueLabel final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ValueLabel(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return Shown();
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(int startOffset, int endOffset) const override {
    return Shown().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Shown().size()); }
  // Nothing in it can be selected, nor has a caret, nor is laid out for pointing at.
  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  QString Shown() const { return static_cast<QLabel*>(widget())->text(); }
};

// The updater's one window, which Qt would announce as a dialog.
class MainWindow final : public QAccessibleWidget {
 public:
  explicit MainWindow(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
};

QAccessibleInterface* Interfaces(const QString& className, QObject* object) {
  // Qt keeps what the factory returns in its cache and deletes it with the object.
  if (auto* window = qobject_cast<CKelmirDlg*>(object);
      window != nullptr && className == QLatin1String(CKelmirDlg::staticMetaObject.className())) {
    return std::make_unique<MainWindow>(window).release();
  }
  if (auto* label = qobject_cast<QLabel*>(object);
      label != nullptr && label->objectName() == kValueLabelName) {
    return std::make_unique<ValueLabel>(label).release();
  }
  return nullptr;
}

}  // namespace

void ShowValue(QLabel& label, const QString& text) {
  const QString old = label.text();
  if (text == old) return;
  label.setText(text);
  // QLabel tells of a new text only when it is the name, and this label has a name of its own.
  QAccessibleTextUpdateEvent event(&label, 0, old, text);
  QAccessible::updateAccessibility(&event);
}

void InstallAccessibleInterfaces() {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(Interfaces); });
}

}  // namespace kelmir
