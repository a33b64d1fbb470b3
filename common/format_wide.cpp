#include "common/format_wide.hpp"

#include <exception>

namespace kelmir {

std::wstring FormatWideArgs(const wchar_t* format, fmt::wprintf_args args) {
  if (format == nullptr) return {};
  try {
    return fmt::vsprintf(std::wstring_view(format), args);
  } catch (const std::exception&) {
    // A malformed format, or no memory for the text.
    return {};
  }
}

}  // namespace kelmir
