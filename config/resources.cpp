/*
 * Looks up documents compiled into the binary in a fixed table keyed by type, id and language. The
 * language comes from the locale environment, and a missing translation falls back to the neutral
 * entry of the same type and id.
 */
#include "config/resources.hpp"

#include <cstdlib>
#include <string>

namespace kelmir {
namespace embedded {
extern const std::uint8_t kNeutralDocument[];
extern const std::size_t kNeutralDocumentSize;
extern const std::uint8_t kChineseTaiwanDocument[];
extern const std::size_t kChineseTaiwanDocumentSize;
}  // namespace embedded

namespace {

// size refers to the embedded size object instead of copying it, so its value is read at lookup
// time.
struct Resource {
  std::string_view type;
  int id;
  int language;
  const std::uint8_t* bytes;
  const std::size_t& size;
};

const Resource kResources[] = {
    {kConfigResourceType, kConfigResourceId, kLanguageNeutral, embedded::kNeutralDocument,
     embedded::kNeutralDocumentSize},
    {kConfigResourceType, kConfigResourceId, kLanguageChineseTaiwan,
     embedded::kChineseTaiwanDocument, embedded::kChineseTaiwanDocumentSize},
};

}  // namespace

int UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable is skipped, but the first non-empty one decides even when it names no
    // known locale: LC_ALL=C with LANG=zh_TW gives LanguageOfLocale("C").
    if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
  }
  return kLanguageNeutral;
}

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view type, int id,
                                                          int language) {
  const Resource* neutral = nullptr;
  for (const Resource& r : kResources) {
    // An exact language match returns at once; the neutral entry is only remembered. For id 129,
    // language 1028 gives the Taiwan document, while 1031 gives the neutral one.
    if (r.type != type || r.id != id) continue;
    if (r.language == language) return std::span(r.bytes, r.size);
    if (r.language == kLanguageNeutral) neutral = &r;
  }
  if (neutral == nullptr) return std::nullopt;
  return std::span(neutral->bytes, neutral->size);
}

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view type, int id) {
  return FindResource(type, id, UserLanguage());
}

}  // namespace kelmir
