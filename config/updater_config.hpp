#pragma once
// The device description the updater works from, as loaded from the configuration document.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmir {

// Offsets count from the start of the image file; mcuStartAddr is a flash address.
struct BinSection {
  std::int32_t binStartAddr = 0;
  std::int32_t size = 0;
  std::int32_t mcuStartAddr = 0;
  std::int32_t vidAddr = 0;
  std::int32_t pidAddr = 0;
  std::int32_t verAddr = 0;
  std::int32_t checksumAddr = 0;
};

struct UpdaterConfig {
  std::wstring deviceName = L"Updater";
  std::int32_t vid = 0;
  std::int32_t pid = 0;
  std::uint32_t blockCount = 0;
  std::int32_t binSize = 0;
  std::vector<BinSection> sections;
  std::int32_t timeout = 1000;
  std::int32_t retryCount = 2;
  std::string configVersion;  // UTF-8
  bool checkDeviceVersion = false;
};

// The bytes a download sends for a section: whole 16-byte reports, in 64 bits (a section near
// 2^31 bytes, rounded up, passes any 32-bit int).
inline std::int64_t SectionDownloadBytes(const BinSection& section) {
  return (std::max<std::int64_t>(section.size, 0) + 15) / 16 * 16;
}

// The bytes a whole download sends.
inline std::int64_t DownloadBytes(const UpdaterConfig& config) {
  std::int64_t total = 0;
  for (const BinSection& s : config.sections) total += SectionDownloadBytes(s);
  return total;
}

}  // namespace kelmir
