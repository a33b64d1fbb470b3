// The added texts in both languages: every English text has its Chinese one, with the same
// conversions in the same order and the same menu accelerator.

#include "common/catalog.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kelmir {
namespace {

std::vector<std::wstring> Conversions(const std::wstring& text) {
  static const std::wregex conversion(L"%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
  std::vector<std::wstring> out;
  for (auto m = std::wsregex_iterator(text.begin(), text.end(), conversion);
       m != std::wsregex_iterator(); ++m) {
    out.push_back(m->str());
  }
  return out;
}

std::size_t Count(const std::wstring& text, wchar_t c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

TEST(Catalog, EveryTextHasATranslationWithTheSameConversions) {
  for (int i = 0; i < static_cast<int>(Text::Count_); ++i) {
    const auto id = static_cast<Text>(i);
    if (id == Text::SentenceGap) continue;  // the one text that is empty in Chinese
    const std::wstring english = English(id);
    const std::wstring chinese = Tr(id, kLanguageChineseTaiwan);
    SCOPED_TRACE(english);
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(chinese.empty());
    EXPECT_NE(chinese, english);
    EXPECT_EQ(Conversions(chinese), Conversions(english));
    EXPECT_EQ(Count(chinese, L'&'), Count(english, L'&'));
    // The buttons keep their labels in every language.
    for (const wchar_t* button : {L"Browse", L"Update", L"Connect"}) {
      if (english.find(std::wstring(L"press ") + button) == std::wstring::npos) continue;
      EXPECT_NE(chinese.find(std::wstring(L"「") + button + L"」"), std::wstring::npos) << button;
    }
  }
}

TEST(Catalog, TheLanguageChosenPicksTheTextsAndParagraphsJoinAsItWrites) {
  EXPECT_EQ(TextLanguage(), kLanguageNeutral);
  EXPECT_STREQ(Tr(Text::NameElapsed), L"Elapsed time");
  EXPECT_EQ(Paragraph({L"One.", L"", L"Two."}), L"One. Two.");
  SetTextLanguage(kLanguageChineseTaiwan);
  EXPECT_STREQ(Tr(Text::NameElapsed), L"經過時間");
  EXPECT_EQ(Paragraph({L"一。", L"二。"}), L"一。二。");
  SetTextLanguage(4242);  // a language without texts of its own
  EXPECT_STREQ(Tr(Text::NameElapsed), L"Elapsed time");
  SetTextLanguage(kLanguageNeutral);
}

}  // namespace
}  // namespace kelmir
