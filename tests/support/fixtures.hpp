#pragma once
// Small configurations, images and files made by the tests themselves.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/updater_config.hpp"

namespace kelmir::test {

// The shipped language-neutral document, as the loader reads it.
UpdaterConfig NeutralConfig();

// A configuration of one or more sections tiling an image, each with its fields in its last
// 16 bytes as the shipped documents place them.
UpdaterConfig TiledConfig(const std::vector<std::int32_t>& sectionSizes);

// The configuration as a document the loader reads back to the same values (no start-up text).
std::string ConfigDocument(const UpdaterConfig& config);

// A valid image for the configuration: ids, version bytes (one per section) and checksums set.
std::vector<std::uint8_t> MakeImage(const UpdaterConfig& config,
                                    const std::vector<std::uint8_t>& versions = {});

// A fresh directory under the build's temp dir, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::filesystem::path Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kelmir::test
