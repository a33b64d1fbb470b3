/*
 * Turns a dash-separated version list into one byte per section and builds a deterministic
 * firmware image for a configuration. MakeFirmwareImage fills the image with a seeded
 * pseudo-random pattern. It then writes each section's ids and version byte, and only after that
 * the checksums, so that they cover those fields.
 */
#include "devsim/firmware_image.hpp"

#include <algorithm>
#include <charconv>
#include <random>

#include "config/image_layout.hpp"

namespace kelmir::devsim {
namespace {

void Put(std::vector<std::uint8_t>& image, std::int64_t at, std::uint8_t value) {
  // Addresses outside the image, negative ones included, are skipped.
  if (at >= 0 && at < static_cast<std::int64_t>(image.size())) image[at] = value;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ParseVersions(std::string_view text,
                                                       std::size_t sectionCount,
                                                       std::string& error) {
  std::vector<std::uint8_t> versions;
  // The <= lets an empty text or a trailing dash yield an empty last field, which fails below.
  // "3-17" yields 3 and 17, then start = size + 1 ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t dash = text.find('-', start);
    if (dash == std::string_view::npos) dash = text.size();
    const std::string_view field = text.substr(start, dash - start);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size() || value > 255) {
      error = "versions are numbers from 0 to 255 joined by '-', e.g. 3-17";
      return std::nullopt;
    }
    versions.push_back(static_cast<std::uint8_t>(value));
    start = dash + 1;
  }
  if (versions.size() != sectionCount) {
    error = "the configuration has " + std::to_string(sectionCount) + " section(s), " +
            std::to_string(versions.size()) + " version(s) given";
    return std::nullopt;
  }
  return versions;
}

std::vector<std::uint8_t> MakeFirmwareImage(const UpdaterConfig& config,
                                            const std::vector<std::uint8_t>& versions) {
  // A negative binSize gives an empty image.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(std::max(0, config.binSize)));
  // A fixed start value: the same configuration always gives the same image.
  std::mt19937 random(0x4B454C);
  for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i < config.sections.size(); ++i) {
    const BinSection& s = config.sections[i];
    WriteBigEndian16(image, s.vidAddr, static_cast<std::uint16_t>(config.vid));
    WriteBigEndian16(image, s.pidAddr, static_cast<std::uint16_t>(config.pid));
    // A section without a given version gets 0.
    Put(image, s.verAddr, i < versions.size() ? versions[i] : 0);
  }
  WriteChecksums(config, image);
  return image;
}

}  // namespace kelmir::devsim
