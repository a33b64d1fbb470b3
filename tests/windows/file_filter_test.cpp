// The save dialog's filter: the catalog's text in the form the Windows file dialogs take.
#include <gtest/gtest.h>

#include <string>

#include "common/catalog.hpp"
#include "win/file_filter.hpp"

namespace kelmir {
namespace {

using namespace std::string_literals;

TEST(WindowsFileFilter, TheSaveDialogsFilterFollowsTheTextLanguage) {
  const struct {
    int language;
    std::wstring filter;
  } cases[] = {
      {kLanguageNeutral, L"Text files (*.txt)\0*.txt\0All files (*)\0*\0\0"s},
      {kLanguageChineseTaiwan, L"文字檔 (*.txt)\0*.txt\0所有檔案 (*)\0*\0\0"s},
  };
  for (const auto& c : cases) {
    SetTextLanguage(c.language);
    EXPECT_EQ(WindowsFileFilter(Tr(Text::LogSaveFilter)), c.filter) << c.language;
  }
  SetTextLanguage(kLanguageNeutral);
}

// Several patterns in one name, a name without any, which shows every file, and a name whose
// words hold parentheses of their own before its patterns.
TEST(WindowsFileFilter, TakesThePatternsFromTheLastParentheses) {
  EXPECT_EQ(WindowsFileFilter(L"Images (*.bin *.hex);;Anything"),
            L"Images (*.bin *.hex)\0*.bin;*.hex\0Anything\0*\0\0"s);
  EXPECT_EQ(WindowsFileFilter(L"Logs (kept) (*.log *.txt)"),
            L"Logs (kept) (*.log *.txt)\0*.log;*.txt\0\0"s);
}

TEST(WindowsFileFilter, TheOpenDialogsFilterNamesTheImagesAndOffersAllFiles) {
  const struct {
    int language;
    std::wstring filter;
  } cases[] = {
      {kLanguageNeutral, L"Firmware images (*.bin)\0*.bin\0All files (*)\0*\0\0"s},
      {kLanguageChineseTaiwan, L"韌體映像檔 (*.bin)\0*.bin\0所有檔案 (*)\0*\0\0"s},
  };
  for (const auto& c : cases) {
    SetTextLanguage(c.language);
    EXPECT_EQ(WindowsFileFilter(Tr(Text::ImageOpenFilter)), c.filter) << c.language;
  }
  SetTextLanguage(kLanguageNeutral);
}

}  // namespace
}  // namespace kelmir
