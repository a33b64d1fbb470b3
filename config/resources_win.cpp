#include "config/resources.hpp"

#include <windows.h>
// The system's macro would rename this library's FindResource.
#undef FindResource

#include <string>

#include "common/text.hpp"

namespace kelmir {
namespace {

std::optional<std::span<const std::uint8_t>> Bytes(HMODULE module, HRSRC found) {
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return std::nullopt;
  return std::span(static_cast<const std::uint8_t*>(bytes), size);
}

}  // namespace

int UserLanguage() { return LanguageOfLangId(GetThreadUILanguage()); }

// The executable's own resources: the documents are compiled in by config/documents.rc.in.
// The language is asked for explicitly, so that the thread's UI language decides on Windows
// and under Wine alike (Wine's implicit choice follows the thread locale instead).
std::optional<std::span<const std::uint8_t>> FindResource(std::string_view type, int id,
                                                          int language) {
  HMODULE self = GetModuleHandleW(nullptr);
  const std::wstring typeName = Utf8ToWide(std::string(type));
  HRSRC found = FindResourceExW(self, typeName.c_str(), MAKEINTRESOURCEW(id),
                                static_cast<WORD>(language));
  if (found == nullptr && language != kLanguageNeutral) {
    found = FindResourceExW(self, typeName.c_str(), MAKEINTRESOURCEW(id),
                            MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  }
  return Bytes(self, found);
}

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view type, int id) {
  return FindResource(type, id, UserLanguage());
}

}  // namespace kelmir
