#pragma once
// printf-style formatting of the operator's wide text. Apart from text.hpp, which nearly every
// file includes, because {fmt} is header-only here and costs each file that includes it.

#include <string>

#include <fmt/printf.h>

namespace kelmir {

// printf-style formatting into a string that grows to fit; never truncates. The arguments keep
// their types ("%s" takes a wide string, const wchar_t* or std::wstring; "%x" prints a negative
// int as unsigned, as printf does), so a mismatched argument can't read beyond what was passed.
// A null format, or a format that fails, gives the empty string.
std::wstring FormatWideArgs(const wchar_t* format, fmt::wprintf_args args);
template <typename... Args>
std::wstring FormatWide(const wchar_t* format, const Args&... args) {
  return FormatWideArgs(format, fmt::make_wprintf_args(args...));
}

}  // namespace kelmir
