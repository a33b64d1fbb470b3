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
// does not change ten times a second.
class ValueLabel final : public QAccessibleWidget {
 public:
  explicit ValueLabel(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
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

void InstallAccessibleInterfaces() {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(Interfaces); });
}

}  // namespace kelmir
