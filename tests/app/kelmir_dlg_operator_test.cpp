// The window as an operator meets it beyond the enabling rules: no default button, the wait
// cursor during Connect, the sign of a refused close, where the focus goes and shows, the saved
// log, and the folder the file dialog remembers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QSettings>
#include <QTest>

#include <fstream>
#include <sstream>

#include "tests/app/window_fixture.hpp"

namespace kelmir {
namespace {

using test::FakeBootloader;
using test::kReady;
using test::Lines;
using test::WindowTest;

std::optional<Qt::CursorShape> OverrideCursor() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr ? std::optional(cursor->shape()) : std::nullopt;
}

class OperatorTest : public WindowTest {
 protected:
  void Activate() {
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  }
  std::vector<QPushButton*> PushButtons() const {
    return {controls->browseButton, controls->updateButton, controls->connectButton};
  }
  QString FileDialogFolder() const { return closer.FileDialogsSeen().back().directory; }
};

TEST_F(OperatorTest, NoPushButtonIsPaintedOrActsAsTheDefault) {
  OpenSmall();
  MakeReady();
  Activate();
  for (QPushButton* button : PushButtons()) {
    button->setFocus();
    for (const QPushButton* b : PushButtons()) {
      EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString() << " with the focus on "
                                   << button->objectName().toStdString();
      EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
    }
  }
  // Enter on a focused button presses that one; anywhere else it is the OK command.
  const int opens = device->Opens();
  controls->connectButton->setFocus();
  QTest::keyClick(controls->connectButton, Qt::Key_Return);
  ASSERT_TRUE(test::WaitUntil([&] { return !dialog->Connecting(); }));
  EXPECT_EQ(device->Opens(), opens + 1);
  EXPECT_TRUE(dialog->isVisible());
  controls->pathEdit->setFocus();
  QTest::keyClick(controls->pathEdit, Qt::Key_Return);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(OperatorTest, ConnectShowsTheWaitCursorWhileItBlocksButNotOverItsBox) {
  struct Case {
    const char* name;
    std::function<void(FakeBootloader&)> device;
    bool boxExpected;
  };
  std::optional<Qt::CursorShape> whileSending;
  const auto recordAnd = [&](std::optional<Report> reply) {
    return [&whileSending, reply](const Report&, int) {
      whileSending = OverrideCursor();
      return reply;
    };
  };
  const std::vector<Case> cases = {
      {"accepted",
       [&](FakeBootloader& d) {
         d.On(Command::Start, recordAnd(FakeBootloader::Reply(AcceptedCode(Command::Start))));
       },
       false},
      {"no answer", [&](FakeBootloader& d) { d.On(Command::Start, recordAnd(std::nullopt)); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    OpenSmall();
    whileSending.reset();
    c.device(*device);
    std::optional<std::optional<Qt::CursorShape>> overBox;
    closer.whileOpen = [&](const test::SeenBox&) { overBox = OverrideCursor(); };
    Connect();
    EXPECT_EQ(whileSending, Qt::WaitCursor);
    EXPECT_EQ(overBox.has_value(), c.boxExpected);
    if (overBox) {
      EXPECT_EQ(*overBox, std::nullopt) << "the box waits for the operator";
    }
    EXPECT_EQ(OverrideCursor(), std::nullopt);
  }
  // No device at all: the box comes before any report, with the normal cursor.
  device->openResult = OpenResult::NotFound;
  std::optional<std::optional<Qt::CursorShape>> overBox;
  closer.whileOpen = [&](const test::SeenBox&) { overBox = OverrideCursor(); };
  Connect();
  ASSERT_TRUE(overBox.has_value());
  EXPECT_EQ(*overBox, std::nullopt);
  EXPECT_EQ(OverrideCursor(), std::nullopt);
}

TEST_F(OperatorTest, RefusedCloseBeepsAndSaysOncePerUpdateWhenTheWindowCanClose) {
  int beeps = 0;
  OpenSmall({.beep = [&] { ++beeps; }});
  MakeReady();
  const std::wstring line = L"The window can be closed once the update has ended";
  const auto count = [&] {
    const Lines log = Log();
    return std::count(log.begin(), log.end(), line);
  };
  const auto tryEveryClose = [&] {
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    dialog->close();
    controls->logList->setFocus();
    QTest::keyClick(controls->logList, Qt::Key_Return);
  };
  for (int update = 1; update <= 2; ++update) {
    SCOPED_TRACE(update);
    gate.Close();
    Update();
    tryEveryClose();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(beeps, 3 * update);
    EXPECT_EQ(count(), update);
    gate.Open();
    ASSERT_TRUE(WaitForEnd());
  }
  EXPECT_EQ(Log().back(), L"Update complete");
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(beeps, 6) << "no beep for a close that is allowed";
}

TEST_F(OperatorTest, StartingAnUpdateLeavesThePathFieldUnfocusedAndUnselected) {
  OpenSmall();
  MakeReady();
  Activate();
  ASSERT_FALSE(controls->pathEdit->text().isEmpty());
  controls->updateButton->setFocus(Qt::MouseFocusReason);
  gate.Close();
  Update();
  EXPECT_EQ(QApplication::focusWidget(), controls->logList);
  EXPECT_FALSE(controls->pathEdit->hasSelectedText());
  gate.Open();
  ASSERT_TRUE(WaitForEnd());
  // The final box took the window's activation; what comes back is the focus on Update, where
  // Enter presses it rather than closing the window.
  EXPECT_EQ(dialog->focusWidget(), controls->updateButton);
  EXPECT_FALSE(controls->pathEdit->hasSelectedText());
}

// After Connect the focus rests on a push button: Update once Connect enabled it, else Connect.
TEST_F(OperatorTest, AfterConnectTheFocusIsOnAPushButton) {
  OpenSmall();
  Activate();
  controls->connectButton->setFocus(Qt::MouseFocusReason);
  Connect();
  EXPECT_EQ(dialog->focusWidget(), controls->connectButton) << "no image: Update stays disabled";
  Browse(GoodImage());
  Connect();
  EXPECT_EQ(dialog->focusWidget(), controls->updateButton);
  EXPECT_FALSE(controls->pathEdit->hasSelectedText());
}

TEST_F(OperatorTest, TheFocusedControlShowsAFocusMark) {
  OpenSmall();
  MakeReady();
  Activate();
  // The current line scrolled out of view: the list itself must show that it has the focus.
  for (int i = 0; i < 100; ++i) controls->logList->addItem(QStringLiteral("line"));
  controls->logList->scrollToTop();
  const std::vector<QWidget*> focusable = {controls->pathEdit, controls->browseButton,
                                           controls->logList, controls->updateButton,
                                           controls->connectButton};
  for (QWidget* widget : focusable) {
    SCOPED_TRACE(widget->objectName().toStdString());
    QWidget* other = widget == controls->browseButton ? controls->connectButton
                                                      : controls->browseButton;
    other->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(widget->hasFocus());
    const QImage without = widget->grab().toImage();
    widget->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(widget->hasFocus());
    EXPECT_NE(widget->grab().toImage(), without);
  }
}

TEST_F(OperatorTest, SavingTheLogCanFailWithABox) {
  OpenSmall();
  // sysfs takes no new files, not even from root.
  closer.fileChoice = QStringLiteral("/sys/kelmir-log.txt");
  controls->logList->findChild<QAction*>(QStringLiteral("saveAction"))->trigger();
  ASSERT_EQ(closer.Boxes().size(), 1u);
  EXPECT_TRUE(closer.Boxes()[0].text.startsWith("Can't save the log to " + *closer.fileChoice));
  EXPECT_EQ(closer.Boxes()[0].caption, dialog->windowTitle());
  EXPECT_EQ(Log().back(), L" ") << "the log itself is unchanged";
}

TEST_F(OperatorTest, FileDialogOpensInTheFolderOfTheLastImageAcrossRuns) {
  const auto folder = [](const std::filesystem::path& path) {
    return QDir(QString::fromStdString(path.string())).absolutePath();
  };
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(configHome, nullptr);
  const QString settingsFile = QString::fromLocal8Bit(configHome) + "/kelmir/kelmir.conf";
  test::TempDir elsewhere;
  test::TempDir previousRun;

  OpenSmall();
  Browse(GoodImage());
  // Qt's file dialogs start in the folder last visited; saving the log visits another one.
  closer.fileChoice = QString::fromStdString((elsewhere.Path() / "log.txt").string());
  controls->logList->findChild<QAction*>(QStringLiteral("saveAction"))->trigger();
  CancelBrowse();
  EXPECT_EQ(FileDialogFolder(), folder(dir.Path()));
  // Kept where the desktop keeps settings: under XDG_CONFIG_HOME (the test's own directory).
  EXPECT_EQ(QSettings(settingsFile, QSettings::IniFormat).value("browse/imageFolder"),
            folder(dir.Path()));

  // What an earlier run stored is where a new run starts.
  QSettings(settingsFile, QSettings::IniFormat)
      .setValue("browse/imageFolder", folder(previousRun.Path()));
  Reset();
  OpenSmall();
  CancelBrowse();
  EXPECT_EQ(FileDialogFolder(), folder(previousRun.Path()));

  // A remembered folder that is gone is not offered.
  std::filesystem::remove_all(previousRun.Path());
  CancelBrowse();
  EXPECT_NE(FileDialogFolder(), folder(previousRun.Path()));
}

}  // namespace
}  // namespace kelmir
