/*
 * Converts text between UTF-8 and wide strings, whose wchar_t holds UTF-16 units or whole code
 * points depending on its size. Bytes or units that are no scalar value become U+FFFD, so a
 * conversion never fails. The decoding and encoding steps are shared by Utf8ToWide, WideToUtf8 and
 * WideCharacter. Around them sit helpers for escaping control characters, replacing, splitting,
 * integer parsing and narrow printf formatting.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <type_traits>
#include <utility>

namespace kelmir {
namespace {

constexpr char32_t kReplacementChar = 0xFFFD;
// Only when wchar_t is two bytes are code points above U+FFFF written and read as surrogate pairs.
constexpr bool kUtf16 = sizeof(wchar_t) == 2;

bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }
bool IsHighSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool IsLowSurrogate(char32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

void AppendWide(std::wstring& out, char32_t code) {
  // For U+1F600: 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
  // low unit is 0xDC00 + 0x200 = 0xDE00.
  if (kUtf16 && code > 0xFFFF) {
    code -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (code >> 10));
    out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
  } else {
    out += static_cast<wchar_t>(code);
  }
}

// Expects a scalar value, as NextCodePoint gives. For U+00E9: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
// 0xA9.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The code point that starts at text[i], and how many wchar_t it takes: a surrogate pair in
// UTF-16 is one; anything that is no scalar value is U+FFFD.
std::pair<char32_t, std::size_t> NextCodePoint(std::wstring_view text, std::size_t i) {
  // Through unsigned: a negative 32-bit wchar_t is no code point either.
  auto code = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
  // A high surrogate at the end, or one not followed by a low one, falls through and becomes
  // U+FFFD of length 1, so the next unit is read on its own.
  if (kUtf16 && IsHighSurrogate(code) && i + 1 < text.size()) {
    const auto low = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]));
    if (IsLowSurrogate(low)) return {0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), 2};
  }
  if (code > 0x10FFFF || IsSurrogate(code)) code = kReplacementChar;
  return {code, 1};
}

}  // namespace

// The va_list is copied to measure first, because the first vsnprintf consumes it. Output is empty
// for a null format, an encoding error, or a zero-length result, and is copied only up to its
// first NUL.
std::string FormatNarrow(const char* format, ...) {
  if (format == nullptr) return {};
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string result;
  if (needed > 0) {
    std::string buffer(static_cast<std::size_t>(needed) + 1, '\0');
    if (std::vsnprintf(buffer.data(), buffer.size(), format, args) > 0) result = buffer.c_str();
  }
  va_end(args);
  return result;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  // Decoding stops at the first NUL byte, even when the view continues past it.
  while (i < text.size() && text[i] != '\0') {
    const unsigned char lead = byte(i);
    int extra = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, code = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, code = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, code = lead & 0x07u, minimum = 0x10000;
    } else {
      AppendWide(out, kReplacementChar);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; j <= i + static_cast<std::size_t>(extra); ++j) {
      if (j >= text.size() || (byte(j) & 0xC0u) != 0x80u) break;
      code = (code << 6) | (byte(j) & 0x3Fu);
    }
    const bool complete = j == i + 1 + static_cast<std::size_t>(extra);
    // minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800, and so gives U+FFFD. ED
    // A0 80 decodes to the surrogate 0xD800 and is rejected too.
    const bool scalar = code >= minimum && code <= 0x10FFFF && !IsSurrogate(code);
    AppendWide(out, complete && scalar ? code : kReplacementChar);
    // A cut-short sequence resumes at the byte that broke it: E2 82 41 gives U+FFFD, then 'A'. A
    // complete but invalid sequence is skipped whole, as one U+FFFD.
    i = complete ? j : std::max(j, i + 1);
  }
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  // The reservation is a lower bound, since every unit yields at least one byte.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [code, length] = NextCodePoint(text, i);
    AppendUtf8(out, code);
    i += length;
  }
  return out;
}

std::wstring WideCharacter(char32_t code) {
  std::wstring out;
  AppendWide(out, code);
  return out;
}

namespace {

// Line and paragraph separators, and the marks, embeddings, overrides and isolates that reorder
// what a terminal shows.
bool IsFormatControl(std::uint32_t code) {
  return code == 0x200E || code == 0x200F || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::wstring EscapeControls(std::wstring_view text, Tabs tabs) {
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    if (c == L'\\') {
      // A person reads a name's backslash as itself; a program splitting fields reads escapes.
      out += tabs == Tabs::Keep ? L"\\" : L"\\\\";
    } else if (c == L'\n') {
      out += L"\\n";
    } else if (c == L'\r') {
      out += L"\\r";
    } else if (c == L'\t') {
      out += tabs == Tabs::Keep ? L"\t" : L"\\t";
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      // Covers C0 controls, DEL and C1 controls. All are at most 0x9F, so two hex digits suffice.
      out += {L'\\', L'x', kHex[code >> 4], kHex[code & 0xF]};
    } else if (IsFormatControl(code)) {
      // Every format control listed is below 0x10000, so four hex digits suffice.
      out += {L'\\', L'u', kHex[code >> 12], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF],
              kHex[code & 0xF]};
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeControlsUtf8(std::string_view text, Tabs tabs) {
  return WideToUtf8(EscapeControls(Utf8ToWide(text), tabs));
}

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern,
                        const std::wstring& replacement) {
  // A pattern inside its own replacement would be found again for ever.
  if (pattern.empty() || replacement.find(pattern) != std::wstring::npos) return text;
  // One pass: an occurrence can only end at the character just added, so each character is
  // matched once against the pattern, and a replacement goes through the same check, since it
  // may complete an occurrence with what precedes it ("\r\r\n" becomes "\n").
  std::wstring result;
  result.reserve(text.size());
  std::wstring pending;
  for (const wchar_t c : text) {
    pending.assign(1, c);
    // pending holds replacement text still to be fed back one character at a time, so that it is
    // checked against what precedes it.
    while (!pending.empty()) {
      result.push_back(pending.front());
      pending.erase(0, 1);
      if (result.ends_with(pattern)) {
        result.resize(result.size() - pattern.size());
        pending.insert(0, replacement);
      }
    }
  }
  return result;
}

// Leading, trailing and repeated delimiters yield no empty pieces: ",a,,b," split at ',' gives "a"
// and "b", and empty text gives none.
std::vector<std::wstring> SplitNonEmpty(const std::wstring& text, wchar_t delimiter) {
  std::vector<std::wstring> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto found = text.find(delimiter, start);
    const auto end = found == std::wstring::npos ? text.size() : found;
    if (end > start) pieces.push_back(text.substr(start, end - start));
    if (found == std::wstring::npos) return pieces;
    start = found + 1;
  }
}

// Leading whitespace is skipped, and text after the digits is ignored. Anything without digits, or
// outside the int32 range, gives 0: " +12x" gives 12, "+-3" gives 0.
std::int32_t ParseInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // from_chars accepts a '-' but not a '+', so one '+' is consumed here, and only when a digit
  // follows.
  if (i < text.size() && text[i] == '+') {
    ++i;
    if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  return error == std::errc{} ? value : 0;
}

}  // namespace kelmir
