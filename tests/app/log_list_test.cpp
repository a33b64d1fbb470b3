// The event log's list on its own: whole lines in tooltips, copying, saving, its context menu.

#include "app/log_list.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTextDocumentFragment>

#include <fstream>
#include <sstream>

#include "tests/app/window_driver.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir {
namespace {

// Qt's tooltip is a top-level label with the object name "qtooltip_label". Only a visible one
// counts, so a tooltip hidden after an earlier hover gives nullptr.
QLabel* VisibleToolTip() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) {
      return qobject_cast<QLabel*>(w);
    }
  }
  return nullptr;
}

// Reads the file byte for byte in binary mode, so the saved newlines arrive as written and the
// test can split on '\n'.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A shown 600x300 window holding the list at 580x280, so rows have real visual rects for hover and
// context-menu events, plus a temporary directory for saved logs.
class LogListTest : public ::testing::Test {
 protected:
  LogListTest() {
    window.resize(600, 300);
    list.setGeometry(10, 10, 580, 280);
    window.show();
  }

  // Hovers over the row and returns the tooltip shown, if any.
  QLabel* Hover(int row) {
    // The help event carries the point in viewport coordinates and again in global ones, and
    // sendEvent delivers it before returning, so VisibleToolTip sees its outcome.
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QHelpEvent hover(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &hover);
    return VisibleToolTip();
  }

  QWidget window;
  CLogList list{&window};
  test::TempDir dir;
};

// The current row and the selection are checked after every append, not only after the last one.
TEST_F(LogListTest, AppendsAtTheEndAndSelectsTheLine) {
  for (const char* line : {"one", "two", "three"}) {
    list.Append(QString::fromLatin1(line));
    EXPECT_EQ(list.currentRow(), list.count() - 1);
    EXPECT_TRUE(list.currentItem()->isSelected());
  }
  EXPECT_EQ(list.Lines(), QStringList({"one", "two", "three"}));
}

TEST_F(LogListTest, TooltipHoldsTheWholeLineOnTheScreen) {
  // The lines cover the tooltip's cases: a short line, 60 words that wrap at spaces, a
  // 300-character run with no space, text that looks like markup with double spaces, and
  // surrogate-pair emoji followed by Han characters.
  QString spaced;
  for (int i = 0; i < 60; ++i) spaced += QStringLiteral("word%1 ").arg(i);
  const QStringList lines = {
      QStringLiteral("Can't find device"),
      spaced.trimmed(),
      QStringLiteral("Open /very/long/path/") + QString(300, QLatin1Char('x')) +
          QStringLiteral(".bin"),
      QStringLiteral("Open <b>bold</b> &amp; <i>tags</i>.bin  two  spaces"),
      QStringLiteral("Open ") + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(50) +
          QString::fromUtf8("韌體更新步驟").repeated(20),
  };
  for (const QString& line : lines) list.Append(line);
  const QRect screen = list.screen()->availableGeometry();
  for (int row = 0; row < lines.size(); ++row) {
    SCOPED_TRACE(row);
    QLabel* tip = Hover(row);
    ASSERT_NE(tip, nullptr);
    // The tooltip is HTML. Turned back into plain text, with the inserted U+200B break
    // opportunities removed, it must equal the line exactly, so escaping and spacing both survive.
    const QString shown =
        QTextDocumentFragment::fromHtml(tip->text()).toPlainText().remove(QChar(0x200B));
    EXPECT_EQ(shown, lines[row]);
    // pos(): the offscreen platform puts a frame's margins between pos() and geometry().
    const QRect placed(tip->pos(), tip->size());
    // The whole tooltip lies inside the screen's available area, and its height is at least what
    // its width needs, so no wrapped text is cut off.
    EXPECT_TRUE(screen.contains(placed)) << placed.width() << "x" << placed.height();
    EXPECT_GE(tip->height(), tip->heightForWidth(tip->width()));
  }
  // Below the last line there is nothing to show.
  const QPoint empty(10, list.viewport()->height() - 2);
  QHelpEvent hover(QEvent::ToolTip, empty, list.viewport()->mapToGlobal(empty));
  QApplication::sendEvent(list.viewport(), &hover);
  // The tooltip's disappearance is polled for up to five seconds while events are served, rather
  // than checked at once.
  ASSERT_TRUE(test::WaitUntil([] { return VisibleToolTip() == nullptr; }, std::chrono::seconds(5)));
}

TEST_F(LogListTest, LongLinesGetNoHorizontalScrollBar) {
  // A 2000-character line would otherwise need horizontal scrolling. The horizontal bar must be
  // forced off and stay hidden, while the vertical bar stays as needed.
  list.Append(QString(2000, QLatin1Char('w')));
  EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
  EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST_F(LogListTest, CopiesTheSelectedLineOrAll) {
  for (const char* line : {"first", "second", "third"}) list.Append(QString::fromLatin1(line));
  // Row 1 is current, so Copy must give "second". Copy all ends every line with '\n', the last one
  // included.
  list.setCurrentRow(1);
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto* copy = list.findChild<QAction*>(QStringLiteral("copyAction"));
  auto* copyAll = list.findChild<QAction*>(QStringLiteral("copyAllAction"));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copyAll, nullptr);

  // The clipboard is seeded with "before", so a copy that puts nothing there fails the check.
  clipboard->setText(QStringLiteral("before"));
  copy->trigger();
  EXPECT_EQ(clipboard->text(), "second");
  copyAll->trigger();
  EXPECT_EQ(clipboard->text(), "first\nsecond\nthird\n");

  // A key press reaches the focused widget of the active window, so the window is activated and
  // the list focused before Ctrl+C.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  list.setFocus();
  clipboard->setText(QStringLiteral("before"));
  QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "second");
}

// While it lives: the entries of each context menu that opens, which it then closes (a menu
// runs its own loop until closed).
struct MenuWatch {
  // The 5 ms timer still fires while a menu runs its own event loop. It records each action's text
  // and closes the menu, which lets the call that opened the menu return. The watch must exist
  // before the menu opens.
  MenuWatch() {
    QObject::connect(&poll, &QTimer::timeout, [this] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (const QAction* action : menu->actions()) offered.push_back(action->text());
        menu->close();
      }
    });
    poll.start(5);
  }
  QStringList offered;
  QTimer poll;
};

TEST_F(LogListTest, ContextMenuOffersCopyCopyAllAndSave) {
  list.Append(QStringLiteral("line"));
  MenuWatch watch;
  const QPoint at = list.visualItemRect(list.item(0)).center();
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
  // sendEvent blocks until MenuWatch has closed the menu. The ampersands mark mnemonics, and the
  // ellipsis is a single character.
  QApplication::sendEvent(list.viewport(), &menu);
  EXPECT_EQ(watch.offered, QStringList({"&Copy", "Copy &all", QString::fromUtf8("&Save log as…")}));
}

// Shift+F10 and the Menu key open the same menu at the current line; F10 alone does not.
TEST_F(LogListTest, TheKeyboardOpensTheMenu) {
  list.Append(QStringLiteral("line"));
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool opens;
  };
  for (const Case& c : {Case{Qt::Key_F10, Qt::ShiftModifier, true},
                        Case{Qt::Key_Menu, Qt::NoModifier, true},
                        Case{Qt::Key_F10, Qt::NoModifier, false}}) {
    SCOPED_TRACE(c.key);
    // A fresh watch for each case, so entries seen in one case don't count in the next.
    MenuWatch watch;
    QTest::keyClick(&list, c.key, c.modifiers);
    // 30 ms leaves several 5 ms polls to catch a menu. For F10 alone, nothing may have been
    // offered by then. Three is the number of entries the menu has.
    QTest::qWait(30);
    EXPECT_EQ(watch.offered.size(), c.opens ? 3 : 0);
  }
}

// A blank line shows no tooltip, not an empty one.
TEST_F(LogListTest, ABlankLineShowsNoTooltip) {
  // A line of one space counts as blank. Row 1 shows that hovering does produce a tooltip in this
  // setup.
  list.Append(QStringLiteral(" "));
  list.Append(QStringLiteral("words"));
  EXPECT_EQ(Hover(0), nullptr);
  EXPECT_NE(Hover(1), nullptr) << "hovering shows a line's tooltip";
}

TEST_F(LogListTest, SavesOneUtf8LinePerEntryAfterItsTime) {
  test::ModalCloser closer;
  const QStringList lines = {QStringLiteral("Open fw.bin"), QString::fromUtf8("韌體 ü"),
                             QStringLiteral(" "), QStringLiteral("Update complete")};
  for (const QString& line : lines) list.Append(line);
  auto* save = list.findChild<QAction*>(QStringLiteral("saveAction"));
  ASSERT_NE(save, nullptr);
  QSignalSpy failures(&list, &CLogList::SaveFailed);

  // With fileChoice set, ModalCloser selects that path in the save dialog and accepts it.
  closer.fileChoice = QString::fromStdString((dir.Path() / "log.txt").string());
  save->trigger();
  const QString saved = QString::fromStdString(ReadFile(dir.Path() / "log.txt"));
  const QStringList savedLines = saved.split(QLatin1Char('\n'));
  // Four entries give five pieces, because each saved line ends with '\n', leaving an empty piece
  // after the last.
  ASSERT_EQ(savedLines.size(), lines.size() + 1) << saved.toStdString();
  EXPECT_TRUE(savedLines.back().isEmpty());
  // The local time, to the millisecond, then the line as the list shows it.
  static const QRegularExpression timed(QStringLiteral(
      "^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const auto match = timed.match(savedLines[i]);
    ASSERT_TRUE(match.hasMatch()) << savedLines[i].toStdString();
    EXPECT_EQ(match.captured(2), lines[i]);
    const QDateTime at = QDateTime::fromString(match.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
    // The stamp is parsed as local time and must be within 60 s of now. A stamp written in another
    // zone would be off by whole hours.
    EXPECT_LE(std::abs(at.secsTo(QDateTime::currentDateTime())), 60);
  }
  EXPECT_EQ(failures.count(), 0);

  // A folder that takes no new files (sysfs, not even from root): the failure said once.
  closer.fileChoice = QStringLiteral("/sys/kelmir-log.txt");
  save->trigger();
  // The failure is reported by one SaveFailed signal, whose text starts with the path.
  ASSERT_EQ(failures.count(), 1);
  const QString text = failures.front().front().toString();
  EXPECT_TRUE(text.startsWith("Can't save the log to /sys/kelmir-log.txt: ")) << text.toStdString();
  EXPECT_FALSE(std::filesystem::exists("/sys/kelmir-log.txt"));

  // Cancelled: nothing happens.
  closer.fileChoice.reset();
  save->trigger();
  EXPECT_EQ(failures.count(), 1);
  // Three dialogs opened: the successful save, the failed one and the cancelled one.
  EXPECT_EQ(closer.FileDialogs(), 3);
}

TEST(LineToolTip, EscapesMarkupAndBreaksLongRunsOutsideSurrogatePairs) {
  // The escaped text is wrapped in a pre-wrap paragraph, so runs of spaces are kept.
  EXPECT_EQ(LineToolTip(QStringLiteral("a <b> & c")),
            "<p style='white-space:pre-wrap'>a &lt;b&gt; &amp; c</p>");
  // 40 characters without a space are followed by a break opportunity.
  const QString run(45, QLatin1Char('x'));
  // After 40 characters without a space, a U+200B is inserted, then the remaining five follow.
  EXPECT_TRUE(LineToolTip(run).contains(QString(40, QLatin1Char('x')) + QChar(0x200B) + "xxxxx"));
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(30);
  const QString tip = QTextDocumentFragment::fromHtml(LineToolTip(emoji)).toPlainText();
  EXPECT_EQ(QString(tip).remove(QChar(0x200B)), emoji);
  // No high surrogate may be followed by anything but its low surrogate, so no break was inserted
  // inside an emoji.
  for (qsizetype i = 0; i + 1 < tip.size(); ++i) {
    EXPECT_FALSE(tip[i].isHighSurrogate() && !tip[i + 1].isLowSurrogate()) << i;
  }
}

}  // namespace
}  // namespace kelmir
