// A paragraph as log lines: each sentence starts a line, no line is wider than the log, and
// every character arrives.

#include "common/log_lines.hpp"

#include <gtest/gtest.h>

namespace kelmir {
namespace {

// Width counts each character from U+2E80 through U+FFE6 as two columns and any other as one, so
// "裝置已清除。" measures 12 and exactly fills the 12-column case below.
int Width(const std::wstring& line) {
  int w = 0;
  for (const wchar_t c : line) w += (c >= 0x2E80 && c <= 0xFFE6) ? 2 : 1;
  return w;
}

// Strip removes every space, so the joined lines can be compared with the paragraph whatever
// spaces the breaks dropped.
std::wstring Strip(const std::vector<std::wstring>& lines) {
  std::wstring all;
  for (const std::wstring& l : lines) {
    for (const wchar_t c : l) {
      if (c != L' ') all += c;
    }
  }
  return all;
}

TEST(LogLines, SentencesStartLinesAndLongOnesBreakBetweenWordsOrWideCharacters) {
  struct Case {
    std::wstring paragraph;
    int columns;
    std::vector<std::wstring> lines;
  };
  // A word wider than the columns stays whole on its own line, and "1.2" shows that a period
  // followed by a digit ends no sentence.
  const std::vector<Case> cases = {
      {L"", 20, {}},
      {L"Short.", 20, {L"Short."}},
      {L"One. Two? Three!", 80, {L"One.", L"Two?", L"Three!"}},
      {L"Version 1.2 stays whole.", 80, {L"Version 1.2 stays whole."}},
      {L"aaaa bbbb cccc dddd", 9, {L"aaaa bbbb", L"cccc dddd"}},
      {L"aaaa bbbb cccc", 10, {L"aaaa bbbb", L"cccc"}},
      {L"averyveryverylongword fits nowhere", 10, {L"averyveryverylongword", L"fits", L"nowhere"}},
      {L"裝置已清除。請保持連接，再按一次。", 12, {L"裝置已清除。", L"請保持連接，", L"再按一次。"}},
      {L"裝置 /dev/hidraw3 無法使用", 14, {L"裝置", L"/dev/hidraw3", L"無法使用"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.paragraph.begin(), c.paragraph.end())));
    EXPECT_EQ(LogLines(c.paragraph, c.columns), c.lines);
  }
}

TEST(LogLines, ALongParagraphLosesNothingAndFitsTheLog) {
  const std::wstring paragraph =
      L"The updater can't use the device /dev/hidraw3: this user has no permission to open it. "
      L"Ask the administrator of this computer to install the kelmir-cli package, which lets "
      L"users open the device, then unplug the device, plug it in again and try again.";
  // With no width given, the lines are checked against kLogColumns below.
  const std::vector<std::wstring> lines = LogLines(paragraph);
  ASSERT_GE(lines.size(), 3u);
  for (const std::wstring& l : lines) {
    EXPECT_LE(Width(l), kLogColumns) << std::string(l.begin(), l.end());
    // A break leaves no space at either end of a line.
    EXPECT_FALSE(l.starts_with(L" ") || l.ends_with(L" "));
  }
  EXPECT_EQ(Strip(lines), Strip({paragraph}));
}

}  // namespace
}  // namespace kelmir
