#pragma once
// The event log's list: lines are appended at the end and selected; each line shows whole in its
// tooltip; Copy (Ctrl+C), Copy all and Save log as… in its context menu; its frame, with a focus
// mark, drawn over its children.

#include <QAction>
#include <QListWidget>
#include <QString>
#include <QStringList>

namespace kelmir {

// Writes the lines to path as UTF-8, one line per entry; the error text, or empty on success.
// The log saves each line after the local time it was appended at.
QString SaveLines(const QString& path, const QStringList& lines);

// The tooltip of a line: the whole text, as rich text that wraps even inside a long path.
QString LineToolTip(const QString& line);

class CLogList final : public QListWidget {
  Q_OBJECT

 public:
  explicit CLogList(QWidget* parent);

  // Appends a line at the end and selects it.
  void Append(const QString& line);
  QStringList Lines() const;
  // Each line after the time it was appended at, as the log is saved.
  QStringList TimedLines() const;

  // The frame, and the focus mark while the list has the focus, in the list's coordinates.
  void PaintFrame(QPainter& painter);

 signals:
  // Saving the log failed; text says where and why.
  void SaveFailed(const QString& text);

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  // Shift+F10 and the Menu key open the menu at the current line.
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CopyCurrent() const;
  void CopyAll() const;
  void SaveAs();

  // Paints the frame on top: at fractional scale factors the viewport, rounded outwards to whole
  // device pixels, covers the line the style draws at the frame's right edge.
  class FrameOverlay final : public QWidget {
   public:
    explicit FrameOverlay(CLogList& list);

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    CLogList& list_;
  };

  FrameOverlay overlay{*this};
  QAction copyAction{this};
  QAction copyAllAction{this};
  QAction saveAction{this};
};

}  // namespace kelmir
