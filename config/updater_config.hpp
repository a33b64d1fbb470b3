#pragma once
// The device description the updater works from, as loaded from the configuration document.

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

}  // namespace kelmir
