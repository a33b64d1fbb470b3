// main() of the window tests: a QApplication on the offscreen platform unless told otherwise.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform says so on every fixed-size window; nothing to act on.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  defaultHandler = qInstallMessageHandler(QuietHandler);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt warns on every start without a runtime directory of its own.
  std::string runtimeDir;
  if (getenv("XDG_RUNTIME_DIR") == nullptr) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelmir-xdg-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      runtimeDir = pattern;
      setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (!runtimeDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
  }
  return result;
}
