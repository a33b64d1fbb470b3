#include "common/format_wide.hpp"
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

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

// Windows' own vswprintf cuts at its buffer and still reports success: every length here must
// come back whole, on either side of any buffer size such a loop could start with.
TEST(FormatWide, NeverTruncatesALongArgument) {
  for (const std::size_t length : {254u, 255u, 256u, 257u, 511u, 512u, 20000u}) {
    const std::wstring longText(length, L'x');
    EXPECT_EQ(FormatWide(L"<%s>", longText.c_str()), L"<" + longText + L">") << length;
  }
  const std::wstring mixed = std::wstring(20000, L'y') + WideCharacter(0x10FFFF);
  EXPECT_EQ(FormatWide(L"Open %s", mixed.c_str()), L"Open " + mixed);
}

// The arguments are read by their types, as the C library would by the format.
TEST(FormatWide, ReadsEachArgumentLikePrintf) {
  EXPECT_EQ(FormatWide(L"%x %X %d %u", -1, 0xABu, -7, 7u), L"ffffffff AB -7 7");
  EXPECT_EQ(FormatWide(L"%d %s", std::size_t{42}, std::wstring(L"text")), L"42 text");
  EXPECT_EQ(FormatWide(L"0x%02x", std::uint8_t{0x0A}), L"0x0a");
  EXPECT_EQ(FormatWide(L"%c", L'\u00E9'), L"\u00E9");
  EXPECT_EQ(FormatWide(L"%-5s|%5s", L"ab", L"cd"), L"ab   |   cd");
  EXPECT_EQ(FormatWide(L"%ls", WideCharacter(0x10000).c_str()), WideCharacter(0x10000));
}

TEST(FormatWide, AFormatThatFailsGivesTheEmptyString) {
  EXPECT_EQ(FormatWide(L"Section %d"), L"");  // no argument
  EXPECT_EQ(FormatWide(L"%", 1), L"");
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
      {"\xF0\x9F\x98\x80", WideCharacter(0x1F600)},           // a surrogate pair in UTF-16
      {"a\xFF" "b", L"a\uFFFDb"},                       // invalid byte
      {"\xE9\x9F", L"\uFFFD"},                          // truncated sequence
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                    // overlong form
      {"\xED\xA0\x80", L"\uFFFD"},                    // encoded surrogate
      // A lead byte where a continuation belongs ends the sequence and starts its own: taken
      // as a continuation, a\xE9\xC3\xA9b would read as U+90E9.
      {"a\xE9\xC3\xA9" "b", L"a\uFFFD\u00E9b"},
      {"\xF0\x9F\xE9\x9F\x8C", L"\uFFFD\u97CC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToWide(c.input), c.expected) << "decoding the UTF-8 " << testing::PrintToString(c.input);
  }
}

TEST(WideToUtf8, RoundTripsAndReplacesNonScalars) {
  const std::wstring text = L"Lumisk \u97CC\u9AD4 " + WideCharacter(0x1F600);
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
    const std::wstring wide = L"a" + WideCharacter(c.code) + L"b";
    const std::string utf8 = "a" + c.utf8 + "b";
    EXPECT_EQ(WideToUtf8(wide), utf8) << std::hex << static_cast<std::uint32_t>(c.code);
    EXPECT_EQ(Utf8ToWide(utf8), wide) << std::hex << static_cast<std::uint32_t>(c.code);
  }
}

TEST(Utf8Conversion, WhatIsNoScalarBecomesOneReplacement) {
  // Values a 16-bit wchar_t can't hold are only tried where it has 32 bits.
  for (const std::uint32_t code : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0x7FFFFFFFu,
                                   0xFFFFFFFFu}) {
    if (code > 0xFFFF && sizeof(wchar_t) == 2) continue;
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

// Surrogates as they come from a 16-bit wide API (a file name, a device string): a pair is one
// character where wchar_t has 16 bits; a surrogate that is not in a pair is no character
// anywhere, and never takes its neighbour with it.
TEST(WideToUtf8, ReadsSurrogatesAsUtf16WhereWideCharactersAreUtf16) {
  constexpr bool kUtf16 = sizeof(wchar_t) == 2;
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::vector<std::uint16_t> units;
    std::string utf16;  // as UTF-8 where wchar_t has 16 bits
  };
  const Case cases[] = {
      {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},              // U+10000
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},              // U+10FFFF
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},              // U+1F600
      {{0xD800}, replacement},                              // a high one at the end
      {{0xDC00, 0xD800}, replacement + replacement},        // the wrong order
      {{0xD800, 0xD800, 0xDC00}, replacement + "\xF0\x90\x80\x80"},
      {{0xD800, 'x'}, replacement + "x"},                   // the letter after it stays
      {{0xDFFF, 'x'}, replacement + "x"},
  };
  for (const Case& c : cases) {
    std::wstring wide = L"a";
    for (const std::uint16_t unit : c.units) wide += static_cast<wchar_t>(unit);
    wide += L"b";
    // With 32 bits every surrogate is a value of its own, and none is a character.
    std::string expected;
    if (kUtf16) {
      expected = c.utf16;
    } else {
      for (const std::uint16_t unit : c.units) {
        expected += unit >= 0xD800 && unit <= 0xDFFF ? replacement : std::string(1, char(unit));
      }
    }
    EXPECT_EQ(WideToUtf8(wide), "a" + expected + "b") << c.units.size();
  }
}

TEST(WideCharacter, IsOneCodePointOfTheWideForm) {
  EXPECT_EQ(WideCharacter(U'A'), L"A");
  EXPECT_EQ(WideCharacter(0xFFFF).size(), 1u);
  for (const char32_t code : {char32_t{0x10000}, char32_t{0x10FFFF}}) {
    const std::wstring wide = WideCharacter(code);
    ASSERT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 2u : 1u);
    if (sizeof(wchar_t) == 2) {
      EXPECT_EQ(static_cast<std::uint32_t>(wide[0]), code == 0x10000 ? 0xD800u : 0xDBFFu);
      EXPECT_EQ(static_cast<std::uint32_t>(wide[1]), code == 0x10000 ? 0xDC00u : 0xDFFFu);
    }
  }
}

// A long text of characters beyond U+FFFF goes through both conversions whole.
TEST(Utf8Conversion, RoundTripsALongTextBeyondTheBasicPlane) {
  std::wstring wide;
  std::string utf8;
  for (int i = 0; i < 20000; ++i) {
    wide += WideCharacter(i % 2 == 0 ? 0x10000 : 0x10FFFF);
    utf8 += i % 2 == 0 ? "\xF0\x90\x80\x80" : "\xF4\x8F\xBF\xBF";
  }
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToWide(utf8), wide);
}

TEST(EscapeControls, ShowsEveryControlAsAVisibleEscape) {
  struct Case {
    std::wstring text;
    std::wstring shown;
  };
  const std::wstring emoji = WideCharacter(0x1F600);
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
      {L"x\\y.bin", L"x\\y.bin"},  // a name's backslash is itself where a person reads it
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
  EXPECT_EQ(EscapeControls(L"a\\nb\\", Tabs::Escape), L"a\\\\nb\\\\");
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

TEST(EscapeControls, AFieldReadsBackAndNoFormHoldsAControl) {
  const auto isControl = [](wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  };
  for (wchar_t c = 0; c < 0x3000; ++c) {
    for (const std::wstring& text : {std::wstring(1, c), L"\\" + std::wstring(1, c)}) {
      const std::wstring shown = EscapeControls(text, Tabs::Escape);
      EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), isControl)) << static_cast<int>(c);
      EXPECT_EQ(Unescape(shown), text) << static_cast<int>(c);
      const std::wstring prose = EscapeControls(text);
      EXPECT_TRUE(std::none_of(prose.begin(), prose.end(),
                               [&](wchar_t s) { return s != L'\t' && isControl(s); }))
          << static_cast<int>(c);
    }
  }
}

TEST(ReplaceAll, LeavesNoOccurrence) {
  EXPECT_EQ(ReplaceAll(L"a\r\r\nb", L"\r\n", L"\n"), L"a\nb");
  EXPECT_EQ(ReplaceAll(L"a\r\nb\r\n", L"\r\n", L"\n"), L"a\nb\n");
  EXPECT_EQ(ReplaceAll(L"\r\r\r\n\r\n", L"\r\n", L"\n"), L"\n\n");
  EXPECT_EQ(ReplaceAll(L"xaab", L"ab", L"b"), L"xb");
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
