#pragma once
// A description document read from a file named on the command line, for LoadConfigDocument.

#include <cstdint>
#include <string>
#include <vector>

#include "common/sink.hpp"
#include "config/updater_config.hpp"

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

struct ConfigLoad {
  bool loaded = false;
  std::string fileError;  // the file could not be read (nothing was loaded, nothing logged)
};

// The one way a front end loads its description: the embedded document when `file` is empty,
// else the file's bytes. The loader logs its own failures; an unreadable file only says why.
[[nodiscard]] ConfigLoad LoadConfigFrom(const std::string& file, UpdaterConfig& config,
                                        EventSink& log, bool logStartupMessage = true);

}  // namespace kelmir
