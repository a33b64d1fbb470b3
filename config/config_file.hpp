#pragma once
// A description document read from a file named on the command line, for LoadConfigDocument.

#include <cstdint>
#include <string>
#include <vector>

namespace kelmir {

// No real description comes near this; a larger file is refused unread.
inline constexpr std::int64_t kMaxConfigFileSize = std::int64_t{1} << 20;

struct ConfigFile {
  std::vector<std::uint8_t> bytes;
  std::string error;  // why the file can't be read; empty when it was
};

// The whole file at path (its bytes, as given): a regular file of at most kMaxConfigFileSize
// bytes, opened without waiting. Anything else gives an error and no bytes.
[[nodiscard]] ConfigFile ReadConfigFile(const std::string& path);

}  // namespace kelmir
