// The window at the scale factor it runs with (CTest runs this at 1, 1.5 and 2 through
// QT_SCALE_FACTOR): every control on whole device pixels, every border drawn, every text fits.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

#include "app/kelmir_dlg.hpp"
#include "tests/app/window_driver.hpp"
#include "tests/update/fake_bootloader.hpp"

namespace kelmir {
namespace {

bool Distinct(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
             std::abs(qBlue(a) - qBlue(b)) >
         24;
}

bool Whole(double devicePixels) { return std::abs(devicePixels - std::round(devicePixels)) < 1e-6; }

enum class Side { Left, Top, Right, Bottom };

// Whether one of the outermost device pixels across the middle of that side differs both from
// the window's background and from the control's inside a few pixels further in: a border is
// drawn there.
bool BorderDrawn(const QImage& image, const QRect& logical, Side side, QRgb background) {
  const double ratio = image.devicePixelRatio();
  const int depth = static_cast<int>(std::ceil(ratio));
  const int left = static_cast<int>(std::lround(logical.left() * ratio));
  const int top = static_cast<int>(std::lround(logical.top() * ratio));
  const int right = static_cast<int>(std::lround((logical.right() + 1) * ratio)) - 1;
  const int bottom = static_cast<int>(std::lround((logical.bottom() + 1) * ratio)) - 1;
  const int midX = (left + right) / 2;
  const int midY = (top + bottom) / 2;
  const auto at = [&](int d) {
    switch (side) {
      case Side::Left: return QPoint(left + d, midY);
      case Side::Top: return QPoint(midX, top + d);
      case Side::Right: return QPoint(right - d, midY);
      case Side::Bottom: return QPoint(midX, bottom - d);
    }
    return QPoint();
  };
  const QRgb inside = image.pixel(at(3 * depth));
  for (int d = 0; d < depth; ++d) {
    const QRgb pixel = image.pixel(at(d));
    if (Distinct(pixel, background) && Distinct(pixel, inside)) return true;
  }
  return false;
}

TEST(WindowScale, ControlsOnWholeDevicePixelsWithEveryBorderAndText) {
  test::FakeBootloader device;
  CKelmirDlg dialog({.device = &device});
  dialog.show();
  const test::Controls w(dialog);
  const double ratio = dialog.devicePixelRatioF();
  RecordProperty("devicePixelRatio", QString::number(ratio).toStdString());
  const char* expected = std::getenv("KELMIR_EXPECT_SCALE");
  if (expected != nullptr) {
    ASSERT_DOUBLE_EQ(ratio, std::atof(expected)) << "QT_SCALE_FACTOR applied";
  }

  const QImage image = dialog.grab().toImage();
  const QRgb background = dialog.palette().color(QPalette::Window).rgb();
  const std::vector<QWidget*> bordered = {w.pathEdit, w.browseButton, w.logList,
                                          w.updateButton, w.progressBar, w.connectButton};
  for (QWidget* control : bordered) {
    SCOPED_TRACE(control->objectName().toStdString());
    const QRect r = control->geometry();
    for (const int edge : {r.left(), r.top(), r.right() + 1, r.bottom() + 1}) {
      EXPECT_TRUE(Whole(edge * ratio)) << edge << " at " << ratio;
    }
    for (const Side side : {Side::Left, Side::Top, Side::Right, Side::Bottom}) {
      EXPECT_TRUE(BorderDrawn(image, r, side, background)) << "side " << static_cast<int>(side);
    }
  }
  // The sunken time label: its dark edges at the left and the top (the light ones are hardly
  // apart from the background at any scale).
  for (const Side side : {Side::Left, Side::Top}) {
    EXPECT_TRUE(BorderDrawn(image, w.timeLabel->geometry(), side, background));
  }

  // Every text fits its control.
  for (const QPushButton* button : {w.browseButton, w.updateButton, w.connectButton}) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), contents.width())
        << button->text().toStdString();
    EXPECT_LE(button->fontMetrics().height(), contents.height()) << button->text().toStdString();
  }
  const QRect timeText = w.timeLabel->contentsRect();
  EXPECT_LE(w.timeLabel->fontMetrics().horizontalAdvance(QStringLiteral("100:00.000")),
            timeText.width());
  EXPECT_LE(w.timeLabel->fontMetrics().height(), timeText.height());
  EXPECT_LE(w.pathEdit->fontMetrics().height(), w.pathEdit->contentsRect().height());
  ASSERT_GT(w.logList->count(), 0);
  EXPECT_GE(w.logList->visualItemRect(w.logList->item(0)).height(),
            w.logList->fontMetrics().height());
}

}  // namespace
}  // namespace kelmir
