#pragma once
// Version lists and valid firmware images for a configuration, for trying the updater.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/updater_config.hpp"

namespace kelmir::devsim {

// "3-17": one decimal byte per section, joined by "-". Gives the bytes, or the reason in `error`.
std::optional<std::vector<std::uint8_t>> ParseVersions(std::string_view text,
                                                       std::size_t sectionCount,
                                                       std::string& error);

// binSize bytes of a fixed pseudo-random pattern with each section's ids, version byte and
// checksum (16-bit sum of the section but its last two bytes, big-endian) in place.
// Fields that lie outside the image are left out.
std::vector<std::uint8_t> MakeFirmwareImage(const UpdaterConfig& config,
                                            const std::vector<std::uint8_t>& versions);

}  // namespace kelmir::devsim
