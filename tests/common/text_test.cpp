#include "common/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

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

// Each boundary of the encoding, between two ASCII letters so that a sequence of the wrong
// length shows in its neighbours.
TEST(Utf8Conversion, RoundTripsAtEveryCodePointBoundary) {
  struct Case {
    char32_t code;
    std::string utf8;
  };
  const Case cases[] = {
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},    // below the surrogates
      {0xE000, "\xEE\x80\x80"},    // above them
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    const std::wstring wide = L"a" + std::wstring(1, static_cast<wchar_t>(c.code)) + L"b";
    const std::string utf8 = "a" + c.utf8 + "b";
    EXPECT_EQ(WideToUtf8(wide), utf8) << std::hex << static_cast<std::uint32_t>(c.code);
    EXPECT_EQ(Utf8ToWide(utf8), wide) << std::hex << static_cast<std::uint32_t>(c.code);
  }
}

TEST(Utf8Conversion, WhatIsNoScalarBecomesOneReplacement) {
  for (const std::uint32_t code : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0x7FFFFFFFu,
                                   0xFFFFFFFFu}) {
    const std::wstring wide = L"a" + std::wstring(1, static_cast<wchar_t>(code)) + L"b";
    EXPECT_EQ(WideToUtf8(wide), "a\xEF\xBF\xBD" "b") << std::hex << code;
  }
  for (const char* utf8 : {"\xED\xA0\x80",        // U+D800
                           "\xED\xBF\xBF",        // U+DFFF
                           "\xF4\x90\x80\x80",    // U+110000
                           "\xE0\x9F\xBF",        // U+07FF in three bytes
                           "\xF0\x8F\xBF\xBF"}) {  // U+FFFF in four bytes
    EXPECT_EQ(Utf8ToWide("a" + std::string(utf8) + "b"), L"a\uFFFDb") << utf8;
  }
}

TEST(EscapeControls, ShowsEveryControlAsAVisibleEscape) {
  struct Case {
    std::wstring text;
    std::wstring shown;
  };
  const std::wstring emoji(1, static_cast<wchar_t>(0x1F600));
  const Case cases[] = {
      {L"", L""},
      {L"fw.bin", L"fw.bin"},
      {L"a\nBin verify passed\nb.bin", L"a\\nBin verify passed\\nb.bin"},
      {L"\r\n", L"\\r\\n"},
      {std::wstring(1, L'\0') + L"\x01", L"\\x00\\x01"},
      {L"\x1b[2J\x1f", L"\\x1b[2J\\x1f"},
      {L"tab\tkept", L"tab\tkept"},
      {L" ~", L" ~"},                                            // around DEL
      {L"\x7f\x80\x85\x9b\x9f", L"\\x7f\\x80\\x85\\x9b\\x9f"},  // DEL and C1
      {L"\xa0\xe9", L"\xa0\xe9"},                                // after C1: text
      {L"a\\nb\\", L"a\\\\nb\\\\"},
      {L"one\u2028two\u2029", L"one\\u2028two\\u2029"},
      // A right-to-left override would show "Bidi\u202Egnp.exe" as "Bidiexe.png".
      {L"Bidi\u202Egnp.exe", L"Bidi\\u202egnp.exe"},
      {L"\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069",
       L"\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069"},
      {L"\u200D\u202F\u2065\u206A", L"\u200D\u202F\u2065\u206A"},  // their neighbours: text
      {L"Lumisk \u97CC\u9AD4 " + emoji, L"Lumisk \u97CC\u9AD4 " + emoji},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << WideToUtf8(c.shown);
  EXPECT_EQ(EscapeControlsUtf8("a\xFF\n\xC2\x85"), "a\xEF\xBF\xBD\\n\\x85");
  // In a tab-separated field a tab would add a column.
  EXPECT_EQ(EscapeControls(L"a\tb\\t", Tabs::Escape), L"a\\tb\\\\t");
  EXPECT_EQ(EscapeControlsUtf8("a\tb", Tabs::Escape), "a\\tb");
}

// Reads the escapes back; a form that two texts could share would not survive this.
std::wstring Unescape(std::wstring_view shown) {
  std::wstring text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != L'\\') {
      text += shown[i];
      continue;
    }
    const wchar_t kind = i + 1 < shown.size() ? shown[++i] : L'?';
    if (kind == L'\\' || kind == L'n' || kind == L'r' || kind == L't') {
      text += kind == L'\\' ? L'\\' : kind == L'n' ? L'\n' : kind == L't' ? L'\t' : L'\r';
    } else if (kind == L'x' || kind == L'u') {
      const std::size_t digits = kind == L'x' ? 2 : 4;
      const std::string hex = WideToUtf8(shown.substr(i + 1, digits));
      text += static_cast<wchar_t>(std::stoul(hex, nullptr, 16));
      i += digits;
    } else {
      ADD_FAILURE() << "no escape at " << i << " of " << WideToUtf8(shown);
    }
  }
  return text;
}

TEST(EscapeControls, TheFormIsUnambiguousAndHoldsNoControl) {
  const auto isControl = [](wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  };
  for (wchar_t c = 0; c < 0x3000; ++c) {
    for (const std::wstring& text : {std::wstring(1, c), L"\\" + std::wstring(1, c)}) {
      const std::wstring shown = EscapeControls(text, Tabs::Escape);
      EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), isControl)) << static_cast<int>(c);
      EXPECT_EQ(Unescape(shown), text) << static_cast<int>(c);
      EXPECT_EQ(Unescape(EscapeControls(text)), text) << static_cast<int>(c);
    }
  }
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
