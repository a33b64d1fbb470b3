/*
 * Reads a named description file whole, with a size limit, and hands its bytes to the document
 * loader, or uses the embedded document when no file is named.
 */
#include "config/config_file.hpp"

#include "common/regular_file.hpp"
#include "config/load_config.hpp"

namespace kelmir {

ConfigFile ReadConfigFile(const std::string& path) {
  ConfigFile result;
  RegularFile file(path);
  if (!file.IsOpen()) {
    result.error = file.Error();
    return result;
  }
  // Checked before anything is allocated, so an oversized file costs no memory.
  if (file.Size() > kMaxConfigFileSize) {
    result.error = "larger than 1 MiB";
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(file.Size()));
  if (!file.ReadAll(result.bytes)) {
    // A short or failed read leaves no partial bytes behind.
    result.bytes.clear();
    result.error = file.Error();
  }
  return result;
}

ConfigLoad LoadConfigFrom(const std::string& file, UpdaterConfig& config, EventSink& log,
                          bool logStartupMessage) {
  ConfigLoad result;
  if (file.empty()) {
    result.loaded = LoadConfig(config, log, logStartupMessage);
    return result;
  }
  const ConfigFile document = ReadConfigFile(file);
  // An unreadable file returns with loaded false and nothing logged.
  if (!document.error.empty()) {
    result.fileError = document.error;
    return result;
  }
  result.loaded = LoadConfigDocument(std::span(document.bytes), config, log, logStartupMessage);
  return result;
}

}  // namespace kelmir
