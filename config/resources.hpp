#pragma once
// Documents compiled into the binary, found by type and id like executable resources.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelmir {

inline constexpr std::string_view kConfigResourceType = "RT_XML";
inline constexpr int kConfigResourceId = 129;
inline constexpr int kLanguageNeutral = 0;
inline constexpr int kLanguageChineseTaiwan = 1028;

// The language of the user's locale: LC_ALL, then LC_MESSAGES, then LANG, the first one set.
// Traditional Chinese locales (zh_TW, zh_HK, zh_Hant) give 1028, any other neutral.
// On Windows, the thread's UI language instead (LanguageOfLangId).
int UserLanguage();
int LanguageOfLocale(std::string_view locale);
// A Windows language identifier: Chinese in Taiwan, Hong Kong, Macao or the Traditional script
// gives 1028, any other neutral.
int LanguageOfLangId(unsigned langId);

// The resource of that type and id in the user's language, falling back to the neutral one.
std::optional<std::span<const std::uint8_t>> FindResource(std::string_view type, int id);
std::optional<std::span<const std::uint8_t>> FindResource(std::string_view type, int id,
                                                          int language);

}  // namespace kelmir
