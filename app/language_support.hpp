#pragma once
// What the toolkit needs for the Traditional Chinese description (language 1028): a font that
// prefers a Traditional Chinese face, so that no character shows as a box and the punctuation
// keeps its Traditional forms, and Qt's own texts (file dialog, OK button) in the same language.

#include <QFont>
#include <QTranslator>

#include <memory>

namespace kelmir {

// Installed Traditional Chinese faces, in order of preference.
QStringList TraditionalChineseFaces();

// font with a Traditional Chinese face for the Han characters (and punctuation) that its own
// family lacks; the font itself when no such face is installed.
QFont PreferTraditionalChinese(const QFont& font);

// For the life of the object: with language 1028, the application's font prefers a Traditional
// Chinese face and Qt's translations for zh_TW are installed; the previous font comes back after.
class LanguageSupport {
 public:
  explicit LanguageSupport(int language);
  ~LanguageSupport();
  LanguageSupport(const LanguageSupport&) = delete;
  LanguageSupport& operator=(const LanguageSupport&) = delete;

 private:
  int previousTexts_;
  std::unique_ptr<QFont> previousFont_;
  std::unique_ptr<QTranslator> qtTexts_;
};

}  // namespace kelmir
