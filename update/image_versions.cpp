#include "update/image_versions.hpp"

#include <cstdint>
#include <vector>

#include "device/protocol.hpp"

namespace kelmir {

std::optional<std::wstring> ImageVersions(const UpdaterConfig& config, const CBinBuffer& image) {
  if (config.sections.empty()) return std::nullopt;
  const std::span<const std::uint8_t> bytes = image.View();
  std::vector<std::uint8_t> versions;
  for (const BinSection& s : config.sections) {
    if (s.verAddr < 0 || static_cast<std::size_t>(s.verAddr) >= bytes.size()) return std::nullopt;
    versions.push_back(bytes[static_cast<std::size_t>(s.verAddr)]);
  }
  return FormatVersions(versions);
}

// The start reply's list leaves out sections it has no byte for, so a longer image list never
// equals it.
bool AtImageVersions(const std::wstring& deviceVersions,
                     const std::optional<std::wstring>& imageVersions) {
  return imageVersions && !deviceVersions.empty() && deviceVersions == *imageVersions;
}

}  // namespace kelmir
