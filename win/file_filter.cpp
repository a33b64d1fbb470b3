/*
 * Converts the catalog's ";;"-separated filter list into the NUL-separated pairs the Windows file
 * dialogs take, reading each entry's patterns from its parentheses.
 */
#include "win/file_filter.hpp"

#include <string_view>

namespace kelmir {
namespace {

// The patterns between the last parentheses of a name, ';' between them; "*" without any.
std::wstring Patterns(std::wstring_view name) {
  const auto open = name.rfind(L'(');
  const auto close = name.rfind(L')');
  if (open == std::wstring_view::npos || close == std::wstring_view::npos || close < open) {
    return L"*";
  }
  // Example: "Images (*.bin *.hex)" gives "*.bin;*.hex".
  std::wstring patterns(name.substr(open + 1, close - open - 1));
  for (wchar_t& c : patterns) {
    if (c == L' ') c = L';';
  }
  return patterns;
}

}  // namespace

std::wstring WindowsFileFilter(const std::wstring& filters) {
  constexpr std::wstring_view kSeparator = L";;";
  std::wstring result;
  std::wstring_view rest = filters;
  while (!rest.empty()) {
    const auto end = rest.find(kSeparator);
    const std::wstring_view name = rest.substr(0, end);
    result.append(name).push_back(L'\0');
    result.append(Patterns(name)).push_back(L'\0');
    // Once no separator remains, the last entry has been taken and the loop ends, so a trailing
    // ";;" adds no empty entry.
    rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + kSeparator.size());
  }
  result.push_back(L'\0');
  return result;
}

}  // namespace kelmir
