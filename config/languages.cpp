/*
 * Maps a locale name or a Windows language id to Traditional Chinese or the neutral language.
 */
#include "config/resources.hpp"

namespace kelmir {

int LanguageOfLocale(std::string_view locale) {
  for (std::string_view prefix : {"zh_TW", "zh_HK", "zh_Hant", "zh-TW", "zh-HK", "zh-Hant"}) {
    if (locale.substr(0, prefix.size()) == prefix) return kLanguageChineseTaiwan;
  }
  return kLanguageNeutral;
}

int LanguageOfLangId(unsigned langId) {
  constexpr unsigned kChinese = 0x04;
  // A language id holds the primary language in its low 10 bits and the sublanguage above them:
  // 0x0404 gives primary 0x04, sub 0x01.
  const unsigned primary = langId & 0x3ffu;
  const unsigned sub = langId >> 10;
  // SUBLANG_CHINESE_TRADITIONAL, _HONGKONG, _MACAU; 0x1f is the Traditional script (zh-Hant).
  const bool traditional = sub == 0x01 || sub == 0x03 || sub == 0x05 || sub == 0x1f;
  return primary == kChinese && traditional ? kLanguageChineseTaiwan : kLanguageNeutral;
}

}  // namespace kelmir
