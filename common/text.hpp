#pragma once
// Text helpers shared by every procedure. Wide text is what the operator sees.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelmir {

std::string FormatNarrow(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Wide text is UTF-32 where wchar_t has 32 bits (Linux) and UTF-16 where it has 16 (Windows):
// a character above U+FFFF is one wchar_t there and a surrogate pair here.

// UTF-8 up to its first NUL byte; each malformed sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
// Wide text as UTF-8; a value that is no Unicode scalar, and a surrogate that is not part of a
// pair in UTF-16, becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);
// One character as wide text: one wchar_t, or a surrogate pair where wchar_t has 16 bits.
std::wstring WideCharacter(char32_t code);

// What a tab in outside text becomes: kept in a line of prose, "\t" in a tab-separated field.
enum class Tabs { Keep, Escape };

// Outside text (a file name, a device string, a description text) as it may be shown in a line:
// every character that could end the line, steer a terminal or reorder what it shows becomes a
// visible escape, so the text can't forge another line or disguise itself. "\n" and "\r", "\xhh" (two lower-case hex digits) for the other C0 controls, DEL
// and the C1 controls, "\uhhhh" for the Unicode line and paragraph separators and the
// bidirectional controls (U+200E, U+200F, U+202A-U+202E, U+2066-U+2069). Applied once, where the
// text enters a line, by every front end; JSON carries the text itself instead. In a line of
// prose (Tabs::Keep) a backslash is itself; in a field (Tabs::Escape) it is "\\", so that a
// program can read every escape back.
std::wstring EscapeControls(std::wstring_view text, Tabs tabs = Tabs::Keep);
// The same over UTF-8 (a malformed sequence shows as U+FFFD), for lines written without the log.
std::string EscapeControlsUtf8(std::string_view text, Tabs tabs = Tabs::Keep);

// Replaces every occurrence, so that none is left, even one formed by a replacement, in time
// linear in the text. An empty pattern, or one its replacement contains, changes nothing.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern,
                        const std::wstring& replacement);

// The non-empty pieces between delimiters, in order.
std::vector<std::wstring> SplitNonEmpty(const std::wstring& text, wchar_t delimiter);

// One decimal integer after optional blanks and sign; what follows it is ignored.
// 0 when there is no digit or the value does not fit in 32 signed bits.
std::int32_t ParseInt(std::string_view text);

}  // namespace kelmir
