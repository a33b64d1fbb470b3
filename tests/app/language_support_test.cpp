// The Traditional Chinese description on screen: its characters drawn by a Traditional Chinese
// face, not as boxes, and Qt's own texts in the same language.

#include "app/language_support.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include "tests/app/window_fixture.hpp"

namespace kelmir {
namespace {

using test::ScopedLocale;
using test::WindowTest;

QImage Rendered(const QFont& font, const QString& text) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignCenter, text);
  return image;
}

// The family each character of text is drawn with.
std::vector<QString> FamiliesOf(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  std::vector<QString> families;
  for (int i = 0; i < text.size(); ++i) {
    const QList<QGlyphRun> runs = layout.glyphRuns(i, 1);
    families.push_back(runs.isEmpty() ? QString() : runs.front().rawFont().familyName());
  }
  return families;
}

TEST_F(WindowTest, TraditionalChineseCharactersAreDrawnByATraditionalChineseFace) {
  const QStringList faces = TraditionalChineseFaces();
  ASSERT_FALSE(faces.isEmpty())
      << "no Traditional Chinese font installed; scripts/install-deps.sh installs one";
  const QFont before = QApplication::font();
  {
    ScopedLocale language("zh_TW.UTF-8");
    Open();
    ASSERT_GE(Log().size(), 2u);
    const QString title = QString::fromStdWString(Log()[0]);
    const QString withPunctuation = QString::fromStdWString(Log()[1]);
    ASSERT_EQ(title, QString::fromUtf8("Lumisk 韌體更新步驟"));
    ASSERT_TRUE(withPunctuation.contains(QString::fromUtf8("，")))
        << withPunctuation.toStdString();
    const QFont font = controls->logList->font();

    // Every character outside ASCII, the full-width punctuation included, comes from a
    // Traditional Chinese face: a face for Simplified Chinese gives the punctuation its forms.
    for (const QString& line : {title, withPunctuation}) {
      const std::vector<QString> families = FamiliesOf(font, line);
      for (int i = 0; i < line.size(); ++i) {
        if (line[i].unicode() < 0x80) continue;
        EXPECT_TRUE(faces.contains(families[i]))
            << QString(line[i]).toStdString() << " drawn with " << families[i].toStdString();
      }
    }

    // The glyph is not the missing-glyph box: an unassigned code point draws that box.
    const QImage box = Rendered(font, QString(QChar(0x0378)));
    ASSERT_NE(box, Rendered(font, QStringLiteral(" "))) << "the missing-glyph box is drawn";
    for (const QString& han : {QString::fromUtf8("韌"), QString::fromUtf8("體")}) {
      const QImage glyph = Rendered(font, han);
      EXPECT_NE(glyph, box) << han.toStdString();
      EXPECT_NE(glyph, Rendered(font, QStringLiteral(" "))) << han.toStdString();
    }
  }
  // The font the neutral description uses is the application's own again.
  dialog.reset();
  EXPECT_EQ(QApplication::font(), before);
}

TEST_F(WindowTest, QtsOwnTextsFollowTheDescriptionsLanguage) {
  struct Case {
    const char* locale;
    QString fileDialogTitle;
    QString okButton;
  };
  // Traditional Chinese first: its translations must be gone for the neutral window after it.
  const Case traditional{"zh_TW.UTF-8", QString::fromUtf8("開啟"), QString::fromUtf8("確定")};
  for (const Case& c : {traditional, Case{"C.UTF-8", "Open", "OK"}}) {
    SCOPED_TRACE(c.locale);
    Reset();
    ScopedLocale language(c.locale);
    Open();
    CancelBrowse();
    ASSERT_EQ(closer.FileDialogs(), 1);
    EXPECT_EQ(closer.FileDialogsSeen()[0].title, c.fileDialogTitle);
    device->openResult = OpenResult::NotFound;
    Connect();
    ASSERT_EQ(closer.Boxes().size(), 1u);
    EXPECT_EQ(closer.Boxes()[0].okText, c.okButton);
  }
}

TEST(PreferTraditionalChinese, KeepsTheLatinFamilyAndAddsATraditionalFaceForHan) {
  const QStringList faces = TraditionalChineseFaces();
  ASSERT_FALSE(faces.isEmpty());
  QFont dejavu(QStringLiteral("DejaVu Sans"), 9);
  const QFont preferring = PreferTraditionalChinese(dejavu);
  EXPECT_EQ(preferring.families(), QStringList({"DejaVu Sans", faces.front()}));
  EXPECT_EQ(preferring.pointSize(), 9);
  // A face that is itself Traditional Chinese stays as it is.
  const QFont traditional(faces.front(), 9);
  EXPECT_EQ(PreferTraditionalChinese(traditional), traditional);
}

}  // namespace
}  // namespace kelmir
