#include "common/text.hpp"

#include <gtest/gtest.h>

namespace kelmir {
namespace {

TEST(FormatWide, ProducesTheExactText) {
  EXPECT_EQ(FormatWide(L"Update complete"), L"Update complete");
  EXPECT_EQ(FormatWide(L"%s", L""), L"");
  EXPECT_EQ(FormatWide(nullptr), L"");
  EXPECT_EQ(FormatWide(L"Open %s", L"fw.bin"), L"Open fw.bin");
  EXPECT_EQ(FormatWide(L"Error : Bin size error, requeset 0x%06x, bin file is 0x%06x", 0x2D000,
                       0x2CFFF),
            L"Error : Bin size error, requeset 0x02d000, bin file is 0x02cfff");
  EXPECT_EQ(FormatWide(L"%02d:%02d.%03d", 1, 15, 250), L"01:15.250");
  EXPECT_EQ(FormatWide(L"0x%04x 0x%02x", 0x1209, 5), L"0x1209 0x05");
  EXPECT_EQ(FormatWide(L"100%% %s", L"ready"), L"100% ready");
  EXPECT_EQ(FormatWide(L"%s and %ls", L"wide", L"wide too"), L"wide and wide too");
  EXPECT_EQ(FormatWide(L"Lumisk %s", L"韌體"), L"Lumisk 韌體");
}

TEST(FormatWide, NeverTruncatesALongArgument) {
  const std::wstring longText(20000, L'x');
  EXPECT_EQ(FormatWide(L"<%s>", longText.c_str()), L"<" + longText + L">");
}

TEST(FormatNarrow, FormatsTheSectionPath) {
  EXPECT_EQ(FormatNarrow("//UpdaterInfo/bin/section[%d]", 2), "//UpdaterInfo/bin/section[2]");
  EXPECT_EQ(FormatNarrow("%s", ""), "");
  EXPECT_EQ(FormatNarrow("%s", std::string(5000, 'y').c_str()), std::string(5000, 'y'));
}

TEST(Utf8ToWide, ConvertsUpToTheFirstNul) {
  struct Case {
    std::string input;
    std::wstring expected;
  };
  const Case cases[] = {
      {"", L""},
      {std::string("ab\0cd", 5), L"ab"},
      {"\xE9\x9F\x8C\xE9\xAB\x94", L"\u97CC\u9AD4"},   // three-byte characters
      {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},  // one code point on this platform
      {"a\xFF" "b", L"a\uFFFDb"},                       // invalid byte
      {"\xE9\x9F", L"\uFFFD"},                          // truncated sequence
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                    // overlong form
      {"\xED\xA0\x80", L"\uFFFD"},                    // encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.input), c.expected) << c.input;
}

TEST(WideToUtf8, RoundTripsAndReplacesNonScalars) {
  const std::wstring text = L"Lumisk \u97CC\u9AD4 " + std::wstring(1, wchar_t(0x1F600));
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(ReplaceAll, LeavesNoOccurrence) {
  EXPECT_EQ(ReplaceAll(L"a\r\r\nb", L"\r\n", L"\n"), L"a\nb");
  EXPECT_EQ(ReplaceAll(L"a\r\nb\r\n", L"\r\n", L"\n"), L"a\nb\n");
  EXPECT_EQ(ReplaceAll(L"abc", L"x", L"y"), L"abc");
}

TEST(ReplaceAll, PatternsThatWouldNeverEndChangeNothing) {
  EXPECT_EQ(ReplaceAll(L"abc", L"", L"x"), L"abc");
  EXPECT_EQ(ReplaceAll(L"abc", L"b", L"bb"), L"abc");
}

TEST(SplitNonEmpty, DropsEmptyPieces) {
  using Pieces = std::vector<std::wstring>;
  EXPECT_EQ(SplitNonEmpty(L"\n\none\n\ntwo\n", L'\n'), (Pieces{L"one", L"two"}));
  EXPECT_EQ(SplitNonEmpty(L"", L'\n'), Pieces{});
  EXPECT_EQ(SplitNonEmpty(L"\n\n\n", L'\n'), Pieces{});
  EXPECT_EQ(SplitNonEmpty(L"single", L'\n'), Pieces{L"single"});
  EXPECT_EQ(SplitNonEmpty(L" \n  ", L'\n'), (Pieces{L" ", L"  "}));
}

TEST(ParseInt, ExtractsOneDecimalNumber) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {" 42", 42},         {"+7", 7},          {"-5", -5},
      {"3000abc", 3000},   {"0x10", 0},        {"", 0},
      {"abc", 0},          {"-", 0},           {"+-5", 0},
      {"2147483647", 2147483647},              {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},   {"99999999999", 0}, {"\t\n 12 34", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kelmir
