// The main window on the offscreen platform, driven as the operator drives it, over a fake
// bootloader: start-up, the enabling rules, the elapsed time and the refusal to close.

#include "app/kelmir_dlg.hpp"
#include "common/log_lines.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <utility>
#include <vector>

#include "app/dialog_template.hpp"
#include "tests/app/window_fixture.hpp"

namespace kelmir {
namespace {

using namespace std::chrono_literals;
using test::Buttons;
using test::FakeBootloader;
using test::kIdle;
using test::kLocked;
using test::kReady;
using test::Lines;
using test::NeutralDocument;
using test::Replaced;
using test::ScopedLocale;
using test::Tail;
using test::WindowTest;

// Records the order in which the three buttons change their enabled state.
class EnableOrder : public QObject {
 public:
  // Only EnabledChange events are recorded, by object name, so each enable or disable of a watched
  // button adds one entry; returning false lets the button still handle the event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) order.push_back(watched->objectName());
    return false;
  }
  // Object names of the watched buttons in the order their enabled state changed; one name appears
  // once per change, not once per button.
  QStringList order;
};

// The eight lines the neutral document's instructions put in the log under a non-Chinese locale,
// ending with a line holding one space; the locale test below expects this count and first line.
const Lines kNeutralInstructions = {
    L"How do I run the firmware upgrade?",
    L"1. Hold down the MODE button of the Orvane.",
    L"2. Power the Orvane on while holding the button; it starts in upgrade mode.",
    L"3. Press Browse and choose the upgrade *.bin file.",
    L"4. Press Connect to connect the device.",
    L"5. Press Update and wait until the update is complete.",
    L"-------------------------------------------------------------------",
    L" "};

// Opens the window with the neutral document and checks each control against its starting state,
// the window's flags and its icon.
TEST_F(WindowTest, StartsAsTheTemplateSaysWithTheConfigurationLoaded) {
  CKelmirDlg& dlg = Open();
  EXPECT_TRUE(dlg.Initialised());
  EXPECT_EQ(dlg.windowTitle(), "Orvane Updater v2.1");
  EXPECT_EQ(Log(), kNeutralInstructions);
  // The last line of the log is both current and selected.
  EXPECT_EQ(controls->logList->currentRow(), controls->logList->count() - 1);
  EXPECT_TRUE(controls->logList->currentItem()->isSelected());

  EXPECT_EQ(Enabled(), kIdle);
  EXPECT_EQ(controls->browseButton->text(), "Browse");
  EXPECT_EQ(controls->updateButton->text(), "Update");
  EXPECT_EQ(controls->connectButton->text(), "Connect");
  EXPECT_EQ(controls->timeLabel->text(), "00:00.000");
  EXPECT_TRUE(controls->pathEdit->text().isEmpty());
  EXPECT_TRUE(controls->pathEdit->isReadOnly());
  EXPECT_FALSE(controls->TimerRunning());
  EXPECT_EQ(controls->progressBar->minimum(), 0);
  // A loaded configuration sets the bar to 0..1000; a document that fails to load leaves the
  // default maximum of 100, as a later test checks.
  EXPECT_EQ(controls->progressBar->maximum(), 1000);
  EXPECT_FALSE(dlg.Procedures().DebugMode());

  // Equal minimum and maximum sizes mean the user can't resize the window.
  EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize()) << "not resizable";
  EXPECT_FALSE(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(dlg.windowFlags() & Qt::WindowTitleHint);
  EXPECT_TRUE(dlg.windowFlags() & Qt::WindowSystemMenuHint);
  // An application window with no owner, so that taskbars show it.
  EXPECT_EQ(dlg.windowType(), Qt::Window);
  EXPECT_EQ(dlg.parentWidget(), nullptr);
  // ASSERT rather than EXPECT, since the handle is dereferenced next.
  ASSERT_NE(dlg.windowHandle(), nullptr);
  EXPECT_EQ(dlg.windowHandle()->transientParent(), nullptr);
  EXPECT_FALSE(dlg.windowIcon().isNull());
  // The icon must carry both the smallest and the largest size, so small and large renderings need
  // no scaling.
  EXPECT_TRUE(dlg.windowIcon().availableSizes().contains(QSize(16, 16)));
  EXPECT_TRUE(dlg.windowIcon().availableSizes().contains(QSize(256, 256)));
}

// What a screen reader gets through Qt's accessibility interface: the window is a window, every
// control has a name and a description, and the timer keeps its name while its value ticks.
TEST_F(WindowTest, AssistiveTechnologiesReadANameForEveryControl) {
  CKelmirDlg& dlg = Open();
  // The window's accessible interface; each control's interface is later looked up among its
  // children.
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&dlg);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), dlg.windowTitle());
  struct Case {
    const char* control;
    QAccessible::Role role;
    QString name;
  };
  // Each control by object name, with the role and accessible name a screen reader must get.
  const Case cases[] = {
      {"pathEdit", QAccessible::EditableText, "Firmware image"},
      {"browseButton", QAccessible::Button, "Browse"},
      {"logList", QAccessible::List, "Event log"},
      {"updateButton", QAccessible::Button, "Update"},
      {"progressBar", QAccessible::ProgressBar, "Update progress"},
      {"timeLabel", QAccessible::StaticText, "Elapsed time"},
      {"connectButton", QAccessible::Button, "Connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // ASSERT, since a missing widget would give a null interface to dereference.
    auto* widget = dlg.findChild<QWidget*>(QString::fromLatin1(c.control));
    ASSERT_NE(widget, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), c.role);
    EXPECT_EQ(a->text(QAccessible::Name), c.name);
    EXPECT_FALSE(a->text(QAccessible::Description).isEmpty());
    // indexOfChild returns -1 when the control's interface is not among the window's children.
    EXPECT_GE(window->indexOfChild(a), 0) << "reachable from the window";
  }
  // AT-SPI carries the time as the timer's text only.
  QAccessibleInterface* timer = QAccessible::queryAccessibleInterface(controls->timeLabel);
  ASSERT_NE(timer->textInterface(), nullptr);
  // Reads the timer's whole text through its text interface, from offset 0 to its character count,
  // which is what a screen reader reading the text gets.
  const auto shown = [timer] {
    return timer->textInterface()->text(0, timer->textInterface()->characterCount());
  };
  EXPECT_EQ(timer->text(QAccessible::Value), "00:00.000");
  EXPECT_EQ(shown(), "00:00.000");
  // Setting the text directly, rather than waiting for a tick, shows the name stays fixed while
  // the value and the text follow the label.
  controls->timeLabel->setText(QStringLiteral("00:12.300"));
  EXPECT_EQ(timer->text(QAccessible::Name), "Elapsed time");
  EXPECT_EQ(timer->text(QAccessible::Value), "00:12.300");
  EXPECT_EQ(shown(), "00:12.300");
}

// The text updates assistive technologies are told of while an instance lives, in place of the
// bridge that would pass them on.
class TextUpdates {
 public:
  // Installs Record as Qt's update handler and keeps the one it replaces; the store is cleared so
  // only events raised while this instance lives are counted.
  TextUpdates() : previous_(QAccessible::installUpdateHandler(&Record)) { Seen().clear(); }
  // Puts the previous handler back, so later tests get the normal handling of accessibility
  // events.
  ~TextUpdates() { QAccessible::installUpdateHandler(previous_); }
  TextUpdates(const TextUpdates&) = delete;
  TextUpdates& operator=(const TextUpdates&) = delete;

  // The texts inserted into the object, in order.
  static QStringList Of(const QObject* object) {
    QStringList texts;
    for (const auto& [from, text] : Seen()) {
      if (from == object) texts.push_back(text);
    }
    return texts;
  }

 private:
  // A function-local static, because the handler is a plain function pointer and can't carry state
  // of its own.
  static std::vector<std::pair<const QObject*, QString>>& Seen() {
    static std::vector<std::pair<const QObject*, QString>> seen;
    return seen;
  }
  // Ignores every other event type; the static_cast is valid only because the type was checked as
  // TextUpdated first.
  static void Record(QAccessibleEvent* event) {
    if (event->type() != QAccessible::TextUpdated) return;
    Seen().emplace_back(event->object(),
                        static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted());
  }
  // The handler in place before construction, restored by the destructor.
  QAccessible::UpdateHandler previous_;
};

// Assistive technologies hear of each new elapsed time: QLabel tells only of a new name, and the
// timer's name stays put. Qt passes events on only while a bridge to assistive technologies is
// active: window_atspi_announcements runs this with one.
TEST_F(WindowTest, AssistiveTechnologiesHearEachNewElapsedTime) {
  // With the variable set, a missing bridge is a failure after waiting; without it, the test is
  // skipped rather than failed.
  if (std::getenv("KELMIR_EXPECT_ACCESSIBILITY") != nullptr) {
    ASSERT_TRUE(test::WaitUntil([] { return QAccessible::isActive(); })) << "no active bridge";
  } else if (!QAccessible::isActive()) {
    GTEST_SKIP() << "no bridge to assistive technologies is active";
  }
  OpenSmall();
  MakeReady();
  // Created after MakeReady, so the texts counted are only those from the update.
  const TextUpdates updates;
  // The closed gate holds the update in progress so the timer can tick several times; it is opened
  // at the end to let the update finish.
  gate.Close();
  Update();
  // At least two texts are needed to compare neighbours.
  ASSERT_TRUE(test::WaitUntil([&] { return TextUpdates::Of(controls->timeLabel).size() >= 2; }));
  const QStringList told = TextUpdates::Of(controls->timeLabel);
  // Consecutive texts differ, so no elapsed time is announced twice.
  for (qsizetype i = 1; i < told.size(); ++i) EXPECT_NE(told[i], told[i - 1]) << "each time once";
  EXPECT_EQ(told.back(), controls->timeLabel->text());
  gate.Open();
  // Waits for the worker to end, so the fixture is not torn down with an update running.
  ASSERT_TRUE(WaitForEnd());
}

// With the keyboard alone: the focus starts on Browse, the first step, not in the read-only path.
TEST_F(WindowTest, TheFocusStartsOnBrowse) {
  CKelmirDlg& dlg = Open();
  // On the offscreen platform the window must be activated and become active before QApplication
  // reports a focus widget.
  dlg.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  EXPECT_EQ(QApplication::focusWidget(), controls->browseButton);
}

TEST_F(WindowTest, PlacesTheControlsInDialogUnitsOfItsFontAndInTabOrder) {
  CKelmirDlg& dlg = Open();
  const QFontMetrics metrics(dlg.font());
  // The expected base units are measured from the dialog's own font, with the 52-letter alphabet's
  // advance and the font height, so the expected geometry follows whatever font the platform
  // supplies.
  const DialogBaseUnits base = BaseUnits(
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
      metrics.height());
  // A zero width would make every expected rectangle empty and the comparisons below meaningless.
  ASSERT_GT(base.cx, 0);
  // The grid depends on the device pixel ratio, so expected rectangles snap the same way on a
  // scaled screen.
  const int grid = PixelGrid(dlg.devicePixelRatioF());
  const DialogRect size = SnapToGrid(ToPixels(kDialogSize, base), grid);
  EXPECT_EQ(dlg.size(), QSize(size.width, size.height));
  QStringList tabOrder;
  // For each control in the template: it exists under its name, carries its id in the controlId
  // property, sits at the snapped rectangle and lies inside the window.
  for (const ControlTemplate& c : kDialogControls) {
    auto* widget = dlg.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->property("controlId").toInt(), c.id);
    const DialogRect r = SnapToGrid(ToPixels(c.rect, base), grid);
    EXPECT_EQ(widget->geometry(), QRect(r.x, r.y, r.width, r.height)) << c.name;
    EXPECT_TRUE(dlg.rect().contains(widget->geometry())) << c.name;
  }
  // Walks Qt's circular focus chain once, starting and stopping at the path edit, keeping only
  // widgets that take focus by Tab.
  QWidget* w = controls->pathEdit;
  do {
    if (w->focusPolicy() & Qt::TabFocus) tabOrder.push_back(w->objectName());
    w = w->nextInFocusChain();
  } while (w != controls->pathEdit);
  // Tab follows the screen: the bottom row from Connect on the left to Update.
  EXPECT_EQ(tabOrder, QStringList({"pathEdit", "browseButton", "logList", "connectButton",
                                   "updateButton"}));
}

TEST_F(WindowTest, TitleAndInstructionsFollowTheUsersLanguage) {
  struct Case {
    const char* locale;
    QString title;
    std::wstring firstLine;
    std::size_t lines;
  };
  // Two locales: C.UTF-8 gives the neutral title and eight instruction lines; zh_TW.UTF-8 gives
  // another title, a Chinese first line and nine lines.
  for (const Case& c : {Case{"C.UTF-8", "Orvane Updater v2.1", kNeutralInstructions[0], 8},
                        Case{"zh_TW.UTF-8", "Lumisk Updater v1.0.0.5", L"Lumisk 韌體更新步驟", 9}}) {
    // The locale holds only for this iteration, and the window is opened under it, since title and
    // instructions are chosen when it opens.
    ScopedLocale language(c.locale);
    CKelmirDlg& dlg = Open();
    EXPECT_EQ(dlg.windowTitle(), c.title) << c.locale;
    ASSERT_EQ(Log().size(), c.lines) << c.locale;
    EXPECT_EQ(Log().front(), c.firstLine) << c.locale;
  }
}

// In Traditional Chinese every text this updater adds is Chinese, every fixed one is unchanged,
// and the instructions name the box's button as it reads.
TEST_F(WindowTest, InChineseTheAddedTextsAreChineseAndTheFixedOnesUnchanged) {
  ScopedLocale language("zh_TW.UTF-8");
  OpenSmall();
  const Lines start = Log();
  // The instructions' step names the confirming button of the box as the Chinese box reads.
  EXPECT_NE(std::find(start.begin(), start.end(), L"5. 出現更新完成視窗後，按「確定」確認。"),
            start.end());
  QStringList menu;
  // The log list's context actions, each with its Chinese text and accelerator.
  for (const QAction* action : controls->logList->actions()) menu.push_back(action->text());
  EXPECT_EQ(menu, QStringList({"複製(&C)", "全部複製(&A)", QString::fromUtf8("另存記錄(&S)…")}));
  EXPECT_EQ(controls->logList->accessibleName(), "事件記錄");
  EXPECT_EQ(controls->timeLabel->accessibleName(), "經過時間");
  // Button labels stay in English in every locale, so instructions that name Update still match
  // the button.
  EXPECT_EQ(controls->updateButton->text(), "Update") << "the labels are fixed";

  MakeReady();
  // The device refuses Erase, so the update fails at once and a box is shown.
  device->On(Command::Erase, [](const Report&, int) {
    return FakeBootloader::Reply(RefusedCode(Command::Erase));
  });
  Update();
  ASSERT_TRUE(WaitForEnd());
  // The log line itself stays English; only the explanation in the box is Chinese.
  EXPECT_EQ(Log().back(), L"Device Erase Flash Error(1113)");
  ASSERT_FALSE(closer.Boxes().empty());
  const test::SeenBox box = closer.Boxes().back();
  EXPECT_EQ(box.text.toStdWString(),
            L"Device Erase Flash Error(1113)\n\n裝置拒絕了傳送給它的資料。尚未寫入任何資料，但裝置"
            L"可能已被清除：它會停留在升級模式。請保持連接，再按一次「Update」。");
  // The box's only button reads in Chinese, matching the instructions' wording.
  EXPECT_EQ(box.okText, "確定");
}

TEST_F(WindowTest, ShowsANonAsciiVersionInTheTitle) {
  // The version attribute is given as UTF-8 bytes; the title shows them decoded, not as escapes.
  CKelmirDlg& dlg = Open({.document = Replaced(NeutralDocument(), "version=\"2.1\"",
                                               "version=\"2.1-\xCE\xB2 \xE6\xB8\xAC\"")});
  EXPECT_EQ(dlg.windowTitle(), QString::fromStdWString(L"Orvane Updater v2.1-β 測"));
}

// Outside text can't forge a line of the log, nor steer the caption of a box.
TEST_F(WindowTest, ShowsControlsOfOutsideTextEscaped) {
  // The device name gets a control character written as an XML character reference and another as
  // UTF-8 bytes; the expected title shows each as a backslash escape.
  CKelmirDlg& dlg = OpenSmall({.document = Replaced(NeutralDocument(), "<deviceName>Orvane",
                                                    "<deviceName>Orv&#13;ane\xC2\x85")});
  EXPECT_EQ(dlg.windowTitle(), QString::fromStdWString(L"Orv\\rane\\x85 Updater v2.1"));
  // A file name with newlines and a line of the log's own wording: the log shows the newlines as
  // \n, so the name can't add a line. The one-byte content fails the size check, hence 0x000001.
  Browse(dir.Write("a\nBin verify passed\nb.bin", std::string("x")));
  EXPECT_EQ(Tail(Log(), 4), (Lines{L"Open a\\nBin verify passed\\nb.bin", L"Verify bin file",
                                   L"Error : Bin size error, requeset 0x000060, bin file is 0x000001",
                                   L"This image can't be written to this device: choose an image made for this device."}));
}

// Three documents fail at different points; each leaves the template's title and state, logs its
// own last line, and the window still reports and closes.
TEST_F(WindowTest, DocumentThatFailsToLoadLeavesTheTemplateStateAndAWindowThatCloses) {
  struct Case {
    std::string document;
    std::wstring lastLine;
  };
  const std::string neutral = NeutralDocument();
  // A truncated document, a missing device name and a missing retry count, each with the line
  // logged last.
  for (const Case& c :
       {Case{"<UpdaterInfo version=", L"Can't parser config"},
        Case{Replaced(neutral, "<deviceName>Orvane</deviceName>", ""),
             L"Error : Can't read decive name"},
        Case{Replaced(neutral, "<retryCount>3</retryCount>", ""),
             L"Error : Can't read debug retryCount"}}) {
    // The -debug argument is given, yet debug mode stays off because the configuration did not
    // load.
    CKelmirDlg& dlg = Open({.arguments = {"kelmir", "-debug"}, .document = c.document});
    EXPECT_FALSE(dlg.Initialised());
    EXPECT_EQ(dlg.windowTitle(), "Updater");
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back(), c.lastLine);
    EXPECT_EQ(Enabled(), kIdle);
    EXPECT_EQ(controls->progressBar->maximum(), 100) << "the bar keeps its default range";
    EXPECT_FALSE(dlg.Procedures().DebugMode());

    // Still usable: Connect reports with the template's caption, and Escape closes.
    device->openResult = OpenResult::NotFound;
    Connect();
    ASSERT_FALSE(closer.Boxes().empty());
    EXPECT_EQ(closer.Boxes().back().caption, "Updater");
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    // Escape closes the window as rejected.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Restored because the same fake device serves the next iteration.
    device->openResult = OpenResult::Opened;
  }
}

// Debug mode is on only when the second argument is exactly "-debug", in lower case; later
// arguments are ignored.
TEST_F(WindowTest, DebugSwitchComesFromTheFirstArgumentOnly) {
  struct Case {
    std::vector<std::string> arguments;
    bool debug;
  };
  for (const Case& c : {Case{{"kelmir"}, false}, Case{{"kelmir", "-DEBUG"}, false},
                        Case{{"kelmir", "x", "-debug"}, false},
                        Case{{"kelmir", "-debug", "x", "y"}, true}}) {
    OpenSmall({.arguments = c.arguments});
    EXPECT_EQ(dialog->Procedures().DebugMode(), c.debug) << c.arguments.size();
    // In debug mode, loading a good image adds one version line per section; otherwise none.
    Browse(GoodImage());
    const Lines versionLines = {L"Section 0 file version : 0x01", L"Section 1 file version : 0x02"};
    const Lines expected = c.debug ? versionLines : Lines{};
    Lines seen;
    for (const auto& line : Log()) {
      if (line.starts_with(L"Section ")) seen.push_back(line);
    }
    EXPECT_EQ(seen, expected);
  }
}

// Browse with a good image, a missing file or a short one: each leaves Update disabled and logs or
// boxes what happened.
TEST_F(WindowTest, BrowseWithAFileDisablesUpdateWhateverTheLoadReports) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;  // none: the file does not exist
    Lines lines;
    std::vector<QString> boxes;
  };
  OpenSmall();
  // A good image for the loaded configuration; the short case drops its last byte.
  const auto good = test::MakeImage(config);
  const std::vector<Case> cases = {
      // A device is connected: a good image waits for the next Connect, and the log says so.
      {"again.bin", good,
       {L"Open again.bin", L"Verify bin file", L"Bin verify passed",
        L"Update stays disabled until Connect is pressed again for this image"},
       {}},
      // The box names the file and says why, in the system's words.
      {"typed.bin", {}, {L"Open typed.bin"},
       {"Can't open file\n\nThe file typed.bin can't be opened: No such file or directory."}},
      // After the verification's lines, what to do.
      {"short.bin",
       std::vector<std::uint8_t>(good.begin(), good.end() - 1),
       {L"Open short.bin", L"Verify bin file",
        L"Error : Bin size error, requeset 0x000060, bin file is 0x00005f",
        L"This image can't be written to this device: choose an image made for this device."},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeReady();
    const std::size_t before = Log().size();
    const std::size_t boxesBefore = closer.Boxes().size();
    // No bytes means nothing is written, so the path names a file that does not exist.
    const auto path = c.bytes.empty() ? dir.Path() / c.name : dir.Write(c.name, c.bytes);
    Browse(path);
    const Lines log = Log();
    // Only the lines this Browse added, counted from the size before it.
    EXPECT_EQ(Lines(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()), c.lines);
    EXPECT_EQ(controls->pathEdit->text().toStdString(), path.string());
    // Update is disabled even after a good image, until Connect is pressed again.
    EXPECT_EQ(Enabled(), kIdle);
    const auto boxes = closer.Boxes();
    // Counts only boxes opened by this Browse; each must carry the window title, an icon and one
    // button.
    ASSERT_EQ(boxes.size() - boxesBefore, c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      const auto& box = boxes[boxesBefore + i];
      EXPECT_EQ(box.text, c.boxes[i]);
      EXPECT_EQ(box.caption, dialog->windowTitle());
      EXPECT_TRUE(box.hasIcon);
      EXPECT_EQ(box.buttonCount, 1);
    }
  }
}

// Cancelling the file dialog leaves the log, the path and the ready state as they were, and shows
// no box.
TEST_F(WindowTest, CancelledBrowseChangesNothing) {
  OpenSmall();
  MakeReady();
  const Lines before = Log();
  const QString path = controls->pathEdit->text();
  CancelBrowse();
  EXPECT_EQ(closer.FileDialogs(), 2);
  EXPECT_EQ(Log(), before);
  EXPECT_EQ(controls->pathEdit->text(), path);
  EXPECT_EQ(Enabled(), kReady);
  EXPECT_TRUE(closer.Boxes().empty());
}

// Connect under each starting state and device behaviour: the lines it ends with, the boxes it
// shows and which buttons end enabled.
TEST_F(WindowTest, ConnectEnablesUpdateOnlyWhenAcceptedWithAnImage) {
  struct Case {
    const char* name;
    // What is done before Connect: nothing, a good image only, a failing image only, or both image
    // and connection.
    enum { Nothing, ImageOnly, FailedImageOnly, Ready } start;
    std::function<void(FakeBootloader&)> device;
    Lines tail;
    std::vector<QString> boxes;
    std::size_t linesAfterBox;
    Buttons after;
  };
  // Three failed reads of the start code, as many as the neutral document's retry count of 3, then
  // the final error.
  const Lines exhausted = {L"Read start code reply fail(349)", L"Read start code reply fail(349)",
                           L"Read start code reply fail(349)", L"Device is not in upgrade mode(411)"};
  const std::wstring denied =
      L"The updater can't use the device /dev/hidraw3: this user has no permission to open it. "
      L"Ask the administrator of this computer to install the kelmir-cli package, which lets "
      L"users open the device, then unplug the device, plug it in again and try again.";
  // The denied case logs the first line, then the explanation split into log lines as LogLines
  // splits it.
  Lines deniedLines = {L"Can't find device"};
  for (const std::wstring& line : LogLines(denied)) deniedLines.push_back(line);
  // linesAfterBox counts log lines added after the box opened: 1 when the device is missing, all
  // of them when access is denied, none when it never answers.
  const std::vector<Case> cases = {
      {"no device", Case::Ready, [](FakeBootloader& d) { d.openResult = OpenResult::NotFound; },
       {L"Can't find device"},
       {"Can't find device, Please connect device!\n\nNo device in upgrade mode was found. "
        "Nothing was written to the device. Start it in upgrade mode, holding its mode key as "
        "the instructions say, then connect again."},
       1, kReady},
      {"access denied", Case::Ready,
       [](FakeBootloader& d) { d.openResult = OpenResult::AccessDenied; },
       deniedLines,
       {"Can't find device, Please connect device!\n\n" + QString::fromStdWString(denied)},
       deniedLines.size(), kReady},
      {"no answer", Case::Ready,
       [](FakeBootloader& d) { d.On(Command::Start, [](const Report&, int) { return std::nullopt; }); },
       exhausted,
       {"Device is not in upgrade mode(411)\n\nThe device did not answer. Nothing was written to "
        "the device. Put it into upgrade mode as the instructions say, then connect again."},
       0, kReady},
      {"accepted, no image", Case::Nothing, [](FakeBootloader&) {},
       {L"Current Device Version: FW 3-17",
        L"Update stays disabled: choose an image with Browse, then press Connect again"},
       {}, 0, kIdle},
      {"accepted, image", Case::ImageOnly, [](FakeBootloader&) {},
       {L"Current Device Version: FW 3-17"}, {}, 0, kReady},
      {"accepted, image that failed verification", Case::FailedImageOnly, [](FakeBootloader&) {},
       {L"Current Device Version: FW 3-17",
        L"Update stays disabled because the image failed verification"},
       {}, 0, kIdle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so state from one Connect does not carry into the next.
    Reset();
    OpenSmall();
    if (c.start == Case::Ready) MakeReady();
    if (c.start == Case::ImageOnly) Browse(GoodImage());
    if (c.start == Case::FailedImageOnly) {
      auto bytes = test::MakeImage(config);
      // Flipping the first byte makes the image fail verification.
      bytes[0] ^= 0xFF;
      Browse(dir.Write("bad.bin", bytes));
    }
    c.device(*device);
    std::size_t linesWhileOpen = 0;
    // Records the log size while the box is open, to count lines added after it.
    closer.whileOpen = [&](const test::SeenBox&) { linesWhileOpen = Log().size(); };
    Connect();
    // Cleared so no later box calls the lambda after linesWhileOpen, which it captures by
    // reference, goes out of scope.
    closer.whileOpen = nullptr;
    EXPECT_EQ(Tail(Log(), c.tail.size()), c.tail);
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(Enabled(), c.after);
    if (!c.boxes.empty()) {
      EXPECT_EQ(Log().size() - linesWhileOpen, c.linesAfterBox);
      // textWhole reports whether every paragraph of the box showed in full.
      EXPECT_TRUE(closer.Boxes().back().textWhole) << "every paragraph of the box shows whole";
    }
  }
}

TEST_F(WindowTest, UpdateLocksTheWindowAndTheTimerGivesEverythingBack) {
  OpenSmall();
  MakeReady();
  // Installed before Update, so it records only the changes the update makes.
  EnableOrder order;
  for (QPushButton* b : {controls->browseButton, controls->updateButton, controls->connectButton}) {
    b->installEventFilter(&order);
  }
  // Holding the gate keeps the update running while the locked state and the refused closes are
  // checked.
  gate.Close();
  Update();
  // Connect is disabled first, then Update, then Browse.
  EXPECT_EQ(order.order, QStringList({"connectButton", "updateButton", "browseButton"}));
  EXPECT_EQ(Enabled(), kLocked);
  EXPECT_TRUE(dialog->Procedures().Updating());

  // The worker started the timer; its ticks show the time since the start.
  ASSERT_TRUE(test::WaitUntil([&] { return controls->timeLabel->text() != "00:00.000"; }));
  EXPECT_TRUE(controls->TimerRunning());
  // The elapsed time reads as minutes:seconds.milliseconds, two, two and three digits.
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d\\.\\d\\d\\d$")
                  .match(controls->timeLabel->text())
                  .hasMatch());
  EXPECT_EQ(Enabled(), kLocked);

  // Every way of closing is refused while the flag is set.
  controls->logList->setFocus();
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  QTest::keyClick(controls->logList, Qt::Key_Return);
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());

  gate.Open();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(BoxTexts(), std::vector<QString>({"Update complete"}));
  EXPECT_EQ(Log().back(), L"Update complete");
  // A finished update leaves the bar at its maximum of 1000.
  EXPECT_EQ(controls->progressBar->value(), 1000);
  EXPECT_EQ(Enabled(), kReady);
  // Six data reports for the default image.
  EXPECT_EQ(device->Written(Command::Data).size(), 6u);

  // Update again without a new Browse or Connect.
  Update();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(BoxTexts(), std::vector<QString>({"Update complete", "Update complete"}));
  EXPECT_EQ(Enabled(), kReady);

  controls->logList->setFocus();
  // With no update running, Return on the log list closes the window as accepted.
  QTest::keyClick(controls->logList, Qt::Key_Return);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(WindowTest, EveryWayOfClosingWorksOnceTheUpdateHasEnded) {
  struct Case {
    const char* name;
    std::function<void(CKelmirDlg&, test::Controls&)> close;
  };
  // Each way of closing is refused while an update runs and works once it has ended.
  for (const Case& c : {
           Case{"Escape", [](CKelmirDlg& d, test::Controls&) { QTest::keyClick(&d, Qt::Key_Escape); }},
           Case{"Enter", [](CKelmirDlg&, test::Controls& w) {
                  w.logList->setFocus();
                  // The keypad's Enter, which carries KeypadModifier, is checked separately from
                  // Return.
                  QTest::keyClick(w.logList, Qt::Key_Enter, Qt::KeypadModifier);
                }},
           Case{"close box", [](CKelmirDlg& d, test::Controls&) { d.close(); }}}) {
    SCOPED_TRACE(c.name);
    OpenSmall();
    MakeReady();
    gate.Close();
    Update();
    // While the gate holds the update, the attempt leaves the window open.
    c.close(*dialog, *controls);
    EXPECT_TRUE(dialog->isVisible());
    gate.Open();
    ASSERT_TRUE(WaitForEnd());
    // The same attempt after the end closes the window.
    c.close(*dialog, *controls);
    EXPECT_FALSE(dialog->isVisible());
  }
}

TEST_F(WindowTest, EnterOnAFocusedButtonPressesItInsteadOfClosing) {
  OpenSmall();
  controls->browseButton->setFocus();
  // No file is chosen, so the dialog opens and is cancelled; its count shows Return pressed Browse
  // instead of closing.
  closer.fileChoice.reset();
  QTest::keyClick(controls->browseButton, Qt::Key_Return);
  EXPECT_EQ(closer.FileDialogs(), 1);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(WindowTest, StaysOpenUntilTheWorkerHasEndedEvenWithTheFlagClear) {
  OpenSmall();
  MakeReady();
  // Set from inside the final box: whether the updating flag was still set, whether the worker
  // still ran, and whether a close left the window open.
  bool flagWhileOpen = true;
  bool workerWhileOpen = false;
  bool visibleAfterClose = false;
  // While the last box is open the flag is already clear but the worker still runs, and closing
  // must still be refused.
  closer.whileOpen = [&](const test::SeenBox&) {
    flagWhileOpen = dialog->Procedures().Updating();
    workerWhileOpen = dialog->Procedures().WorkerRunning();
    dialog->close();
    visibleAfterClose = dialog->isVisible();
  };
  Update();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_FALSE(flagWhileOpen);
  EXPECT_TRUE(workerWhileOpen);
  EXPECT_TRUE(visibleAfterClose);
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
}

// An Erase refused on every try ends the update before any data: the label stays at zero, no data
// is written and the buttons come back.
TEST_F(WindowTest, UpdateThatFailsAtOnceLeavesTheLabelAndGivesTheButtonsBack) {
  OpenSmall();
  MakeReady();
  device->On(Command::Erase, [](const Report&, int) {
    return FakeBootloader::Reply(RefusedCode(Command::Erase));
  });
  Lines logWhileOpen;
  closer.whileOpen = [&](const test::SeenBox&) { logWhileOpen = Log(); };
  Update();
  ASSERT_TRUE(WaitForEnd());
  // Three refused erases, then the final error.
  const Lines tail = {L"Can't erase mcu(1075)", L"Can't erase mcu(1075)", L"Can't erase mcu(1075)",
                      L"Device Erase Flash Error(1113)"};
  EXPECT_EQ(Tail(Log(), 4), tail);
  // The final line is logged before the box opens, so the log seen from inside the box equals the
  // log after it.
  EXPECT_EQ(logWhileOpen, Log()) << "the line is in before the box opens";
  EXPECT_EQ(BoxTexts(),
            std::vector<QString>({"Device Erase Flash Error(1113)\n\nThe device refused what it was "
                                  "sent. Nothing was written, but the device may already be "
                                  "erased: it stays in upgrade mode. Keep it connected and press "
                                  "Update again."}));
  EXPECT_EQ(controls->timeLabel->text(), "00:00.000");
  EXPECT_TRUE(device->Written(Command::Data).empty());
  EXPECT_EQ(Enabled(), kReady);
}

TEST_F(WindowTest, ProgressPastTheEndShowsAsFull) {
  // 40 bytes: three reports of 400 each, the last position sent is 1200.
  OpenSmall({}, {40});
  MakeReady();
  Update();
  ASSERT_TRUE(WaitForEnd());
  // The last position sent, 1200, is past the end, yet the bar shows its maximum of 1000.
  EXPECT_EQ(controls->progressBar->value(), 1000);
}

TEST_F(WindowTest, MessageBoxCaptionIsTheTitleCutTo259Characters) {
  // A 300-character device name gives a title of 313 characters, the name plus " Updater v2.1";
  // the caption keeps only the first 259, all of them from the name.
  const std::string name(300, 'N');
  CKelmirDlg& dlg = Open({.document = Replaced(NeutralDocument(), "<deviceName>Orvane",
                                               "<deviceName>" + name)});
  ASSERT_EQ(dlg.windowTitle().size(), 300 + 13);
  device->openResult = OpenResult::NotFound;
  Connect();
  ASSERT_EQ(closer.Boxes().size(), 1u);
  EXPECT_EQ(closer.Boxes()[0].caption, QString(259, 'N'));
}

}  // namespace
}  // namespace kelmir
