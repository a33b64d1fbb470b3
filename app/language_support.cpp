#include "app/language_support.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QLocale>

#include "config/resources.hpp"

namespace kelmir {
namespace {

// Faces made for Traditional Chinese; a face for Simplified Chinese or Japanese gives some
// punctuation the wrong form.
const QStringList kTraditionalFaces = {
    QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Source Han Sans TC"),
    QStringLiteral("Noto Serif CJK TC"), QStringLiteral("AR PL UMing TW"),
    QStringLiteral("AR PL UKai TW")};

bool WritesHan(const QString& family) {
  const auto systems = QFontDatabase::writingSystems(family);
  for (const auto system : {QFontDatabase::SimplifiedChinese, QFontDatabase::TraditionalChinese,
                            QFontDatabase::Japanese, QFontDatabase::Korean}) {
    if (systems.contains(system)) return true;
  }
  return false;
}

}  // namespace

QStringList TraditionalChineseFaces() {
  const QStringList installed = QFontDatabase::families();
  QStringList faces;
  for (const QString& face : kTraditionalFaces) {
    if (installed.contains(face)) faces.push_back(face);
  }
  return faces;
}

QFont PreferTraditionalChinese(const QFont& font) {
  const QStringList faces = TraditionalChineseFaces();
  if (faces.isEmpty()) return font;
  // The family the font resolves to ("Sans Serif" is only an alias), kept for the Latin text
  // unless it has Han characters of its own, in another language's forms.
  const QString resolved = QFontInfo(font).family();
  if (faces.contains(resolved)) return font;
  QFont preferring = font;
  preferring.setFamilies(WritesHan(resolved) ? QStringList{faces.front()}
                                             : QStringList{resolved, faces.front()});
  return preferring;
}

LanguageSupport::LanguageSupport(int language) : previousTexts_(TextLanguage()) {
  // The added texts follow the description's language, as the toolkit's own do.
  SetTextLanguage(language);
  if (language != kLanguageChineseTaiwan) return;
  previousFont_ = std::make_unique<QFont>(QApplication::font());
  QApplication::setFont(PreferTraditionalChinese(*previousFont_));
  qtTexts_ = std::make_unique<QTranslator>();
  if (qtTexts_->load(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan),
                     QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qtTexts_.get());
  } else {
    qtTexts_.reset();
  }
}

LanguageSupport::~LanguageSupport() {
  qtTexts_.reset();  // removes itself from the application
  if (previousFont_) QApplication::setFont(*previousFont_);
  SetTextLanguage(previousTexts_);
}

}  // namespace kelmir
