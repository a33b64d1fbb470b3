#include "config/config_file.hpp"

#include "common/regular_file.hpp"

namespace kelmir {

ConfigFile ReadConfigFile(const std::string& path) {
  ConfigFile result;
  RegularFile file(path);
  if (!file.IsOpen()) {
    result.error = file.Error();
    return result;
  }
  if (file.Size() > kMaxConfigFileSize) {
    result.error = "larger than 1 MiB";
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(file.Size()));
  if (!file.ReadAll(result.bytes)) {
    result.bytes.clear();
    result.error = file.Error();
  }
  return result;
}

}  // namespace kelmir
