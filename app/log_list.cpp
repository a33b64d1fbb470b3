/*
 * Keeps the event log as list items, each holding the local time it was appended at in
 * Qt::UserRole. The three actions serve both as the right-click menu and as the menu that
 * Shift+F10 or the Menu key opens. Copying reads the plain item texts. Saving writes the timed
 * lines through SaveLines and reports any failure only through SaveFailed. A child overlay,
 * resized with the list and repainted when focus changes, draws the frame above everything else,
 * and viewportEvent builds each row's tooltip with LineToolTip.
 */
#include "app/log_list.hpp"

#include <QClipboard>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QSaveFile>
#include <QToolTip>

#include "common/catalog.hpp"
#include "common/format_wide.hpp"
#include "presenter/window_displays.hpp"
#include "common/text.hpp"

namespace kelmir {
namespace {

// Longest run without a break opportunity in a tooltip; a tooltip does not wrap inside a word.
constexpr int kUnbrokenRun = 40;
// Inserted by LineToolTip after each long run of non-space characters: it is invisible but gives
// the tooltip a place to wrap.
constexpr QChar kZeroWidthSpace(0x200B);

}  // namespace

// QSaveFile writes to a temporary file and replaces path only on commit, so a failed save leaves
// an existing file as it was. Every line, the last included, ends in a newline, so {"a", "b"}
// becomes "a\nb\n".
QString SaveLines(const QString& path, const QStringList& lines) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  for (const QString& line : lines) {
    file.write(line.toUtf8());
    file.write("\n");
  }
  if (!file.commit()) return file.errorString();
  return {};
}

QString LineToolTip(const QString& line) {
  QString text;
  // At most one break is added per kUnbrokenRun characters, so this reserve covers the result.
  text.reserve(line.size() + line.size() / kUnbrokenRun);
  int run = 0;
  for (const QChar c : line) {
    text += c;
    // Whitespace is a break opportunity already, so it restarts the count.
    run = c.isSpace() ? 0 : run + 1;
    // No break goes between a high surrogate and its low half, so a pair is never split; the break
    // then comes after the next character. For example, 45 letters with no space get one
    // zero-width space after the 40th, and the count restarts at 0.
    if (run >= kUnbrokenRun && !c.isHighSurrogate()) {
      text += kZeroWidthSpace;
      run = 0;
    }
  }
  // Rich text, so that a line that looks like markup shows as it is, and wraps.
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

CLogList::CLogList(QWidget* parent) : QListWidget(parent) {
  copyAction.setText(QString::fromWCharArray(Tr(Text::LogCopy)));
  copyAction.setShortcut(QKeySequence::Copy);
  // WidgetShortcut makes Ctrl+C act only while the list itself has the focus.
  copyAction.setShortcutContext(Qt::WidgetShortcut);
  copyAllAction.setText(QString::fromWCharArray(Tr(Text::LogCopyAll)));
  saveAction.setText(QString::fromWCharArray(Tr(Text::LogSaveAs)));
  copyAction.setObjectName(QStringLiteral("copyAction"));
  copyAllAction.setObjectName(QStringLiteral("copyAllAction"));
  saveAction.setObjectName(QStringLiteral("saveAction"));
  connect(&copyAction, &QAction::triggered, this, &CLogList::CopyCurrent);
  connect(&copyAllAction, &QAction::triggered, this, &CLogList::CopyAll);
  connect(&saveAction, &QAction::triggered, this, &CLogList::SaveAs);
  // With ActionsContextMenu, a right click lists exactly these actions in this order;
  // keyPressEvent reuses the same list.
  addActions({&copyAction, &copyAllAction, &saveAction});
  setContextMenuPolicy(Qt::ActionsContextMenu);
  // A vertical scroll bar only: long lines end in an ellipsis and show whole in their tooltip.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CLogList::Append(const QString& line) {
  addItem(line);
  // TimedLines reads this timestamp back; the new item is the last one, at count() - 1.
  item(count() - 1)->setData(Qt::UserRole, QDateTime::currentDateTime());
  setCurrentRow(count() - 1);
}

QStringList CLogList::TimedLines() const {
  QStringList lines;
  lines.reserve(count());
  for (int i = 0; i < count(); ++i) {
    const QDateTime at = item(i)->data(Qt::UserRole).toDateTime();
    const QDate day = at.date();
    const QTime time = at.time();
    // SavedLogLine receives the stored time split into fields, from year down to milliseconds,
    // together with the item text, and the saved line takes its shape from there.
    lines.push_back(QString::fromStdWString(SavedLogLine(
        {day.year(), day.month(), day.day(), time.hour(), time.minute(), time.second(),
         time.msec()},
        item(i)->text().toStdWString())));
  }
  return lines;
}

void CLogList::keyPressEvent(QKeyEvent* event) {
  // Only Shift with no other modifier counts, so Ctrl+Shift+F10 goes to the base class like any
  // other key.
  const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
  if (!shiftF10 && event->key() != Qt::Key_Menu) return QListWidget::keyPressEvent(event);
  const QListWidgetItem* current = currentItem();
  // The menu opens at the bottom-left corner of the current row, or at the viewport's top-left
  // when there is no current item. The point is in viewport coordinates and is mapped to global
  // coordinates for exec.
  const QPoint at = current != nullptr ? visualItemRect(current).bottomLeft() : QPoint(0, 0);
  QMenu menu(this);
  menu.addActions(actions());
  // exec blocks until the menu closes, and the key is not passed on to the base class.
  menu.exec(viewport()->mapToGlobal(at));
}

QStringList CLogList::Lines() const {
  QStringList lines;
  lines.reserve(count());
  for (int i = 0; i < count(); ++i) lines.push_back(item(i)->text());
  return lines;
}

void CLogList::CopyCurrent() const {
  // With no current item, Copy leaves the clipboard untouched.
  if (const QListWidgetItem* current = currentItem()) {
    QGuiApplication::clipboard()->setText(current->text());
  }
}

void CLogList::CopyAll() const {
  QString all;
  // Every line ends in a newline, and an empty list puts an empty string on the clipboard.
  for (const QString& line : Lines()) all += line + QLatin1Char('\n');
  QGuiApplication::clipboard()->setText(all);
}

void CLogList::SaveAs() {
  QFileDialog dialog(window());
  // Qt's own dialog, like the one Browse opens.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The translated filter text holds several filters separated by ";;".
  dialog.setNameFilters(QString::fromWCharArray(Tr(Text::LogSaveFilter)).split(QStringLiteral(";;")));
  // A file name typed without a suffix gets ".txt".
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.selectFile(QStringLiteral("kelmir-log.txt"));
  // Cancelling, or accepting with no file, saves nothing and reports nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  // The timed lines are saved, not the plain texts that copying uses.
  const QString error = SaveLines(path, TimedLines());
  if (!error.isEmpty()) {
    emit SaveFailed(QString::fromStdWString(
        FormatWide(Tr(Text::LogSaveFailed), path.toStdWString(), error.toStdWString())));
  }
}

bool CLogList::event(QEvent* event) {
  // The overlay's drawing depends on hasFocus, so it must repaint whenever the focus enters or
  // leaves; the event still goes on to the base class.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) overlay.update();
  return QListWidget::event(event);
}

void CLogList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // The overlay spans the whole widget, frame included. raise keeps it above the viewport and
  // scroll bars, which are sibling children.
  overlay.setGeometry(rect());
  overlay.raise();
}

void CLogList::PaintFrame(QPainter& painter) {
  drawFrame(&painter);
  if (!hasFocus()) return;
  // The style marks the focused row only after keyboard use, and not on a selected row; the frame
  // takes the highlight colour whenever the list has the focus, as a focused line edit's does.
  const QColor highlight = palette().color(QPalette::Highlight);
  QColor inner = highlight;
  inner.setAlpha(96);
  // A 1-pixel pen outlines one pixel beyond the rectangle's width, so the rectangle is shrunk by
  // one: a 200×100 frame draws from (0,0) to (199,99). The second ring sits one pixel inside and
  // uses the highlight colour at alpha 96 of 255.
  const QRect outer = frameRect().adjusted(0, 0, -1, -1);
  painter.setPen(highlight.darker(125));
  painter.drawRect(outer);
  painter.setPen(inner);
  painter.drawRect(outer.adjusted(1, 1, -1, -1));
}

CLogList::FrameOverlay::FrameOverlay(CLogList& list) : QWidget(&list), list_(list) {
  // The overlay lets clicks through and never takes the focus, so the list underneath still gets
  // all input.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void CLogList::FrameOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The overlay's geometry is rect(), so its coordinates are the list's own.
  list_.PaintFrame(painter);
}

bool CLogList::viewportEvent(QEvent* event) {
  // Tooltip events are handled fully below and return true, so the base class shows no tooltip of
  // its own.
  if (event->type() != QEvent::ToolTip) return QListWidget::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QListWidgetItem* line = itemAt(help->pos());
  // A blank line has nothing to show whole.
  if (line == nullptr || line->text().trimmed().isEmpty()) {
    QToolTip::hideText();
  } else {
    // While the pointer stays inside the row's rectangle, given in viewport coordinates, the
    // tooltip stays shown.
    QToolTip::showText(help->globalPos(), LineToolTip(line->text()), viewport(),
                       visualItemRect(line));
  }
  return true;
}

}  // namespace kelmir
