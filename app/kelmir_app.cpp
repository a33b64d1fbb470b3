#include "app/kelmir_app.hpp"

#include <QApplication>

#include "app/app_icon.hpp"
#include "presenter/command_line.hpp"
#include "app/kelmir_dlg.hpp"
#include "app/stop_signals.hpp"

namespace kelmir {

int CKelmirApp::Run(int& argc, char** argv) {
  // Copied first: the toolkit removes its own options ("-style", "-platform", ...) from argv.
  std::vector<std::string> arguments = RawArguments(argc, argv);
  BlockStopSignals();  // before the toolkit starts any thread
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelmir"));
  QApplication::setDesktopFileName(QStringLiteral("kelmir"));
  QApplication::setWindowIcon(AppIcon());
  CKelmirDlg dialog({.arguments = std::move(arguments)});
  // Shown as an application window, not run modally: a modal window without an owner is left
  // out of some taskbars. The process ends with the window.
  QObject::connect(&dialog, &QDialog::finished, &application, &QCoreApplication::quit);
  const StopSignalNotifier stopSignals([&dialog](int signal) { dialog.OnStopSignal(signal); });
  dialog.show();
  QApplication::exec();
  return dialog.StopStatus();
}

}  // namespace kelmir
