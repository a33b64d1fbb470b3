// main() of the window tests: a QApplication on the offscreen platform unless told otherwise,
// with settings kept in a directory of its own, never in the user's.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform says so on every fixed-size window; nothing to act on.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  defaultHandler(type, context, message);
}

// A fresh directory for this run: settings always, the runtime directory when none is set
// (Qt warns on every start without one).
std::filesystem::path PrivateDirectories() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelmir-qt-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const std::filesystem::path dir = pattern;
  std::filesystem::create_directory(dir / "config");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  if (getenv("XDG_RUNTIME_DIR") == nullptr) {
    std::filesystem::create_directory(dir / "runtime");
    chmod((dir / "runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  }
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  defaultHandler = qInstallMessageHandler(QuietHandler);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::filesystem::path dir = PrivateDirectories();
  if (dir.empty()) {
    std::fprintf(stderr, "can't make a directory for the settings\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
