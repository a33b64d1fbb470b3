/*
 * Cuts a path after its last separator, then escapes that name for display.
 */
#include "image/file_name.hpp"

#include "common/text.hpp"

namespace kelmir {
namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\:";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

std::string FileName(const std::string& path) {
  const auto slash = path.find_last_of(kSeparators);
  // With no separator the whole path is kept; a trailing separator leaves an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::wstring ShownFileName(const std::string& path) {
  return EscapeControls(Utf8ToWide(FileName(path)));
}

}  // namespace kelmir
