/*
 * Wraps BuildCommandReport and BuildDataReport so that bootloader tests can script a download from
 * an UpdaterConfig and an image. DownloadReports reproduces the per-section numbering that the
 * simulated device checks data reports against.
 */
#pragma once
// Host-side reports for driving the simulated bootloader in tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "config/updater_config.hpp"
#include "device/protocol.hpp"

namespace kelmir::devsim::test {

inline Report Command(kelmir::Command command) { return BuildCommandReport(command); }

inline Report Data(std::uint32_t address, std::uint32_t sequence, std::uint8_t fill) {
  std::array<std::uint8_t, report::kDataSize> bytes{};
  // Bytes count up from fill and wrap past 0xFF, so reports built with the same fill have the same
  // payload and a different fill changes it.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(fill + i);
  return BuildDataReport(address, sequence, bytes);
}

// Every data report of the image, section by section, numbered as the updater numbers them.
inline std::vector<Report> DownloadReports(const UpdaterConfig& config,
                                           const std::vector<std::uint8_t>& image) {
  std::vector<Report> reports;
  for (const BinSection& s : config.sections) {
    std::uint32_t sequence = 0;
    for (std::int32_t offset = 0; offset < s.size; offset += 16) {
      std::array<std::uint8_t, report::kDataSize> bytes{};
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes past the end of the image are sent as 0. The last report of a section can also
        // take image bytes from beyond the section's size.
        const std::size_t at = static_cast<std::size_t>(s.binStartAddr + offset) + i;
        bytes[i] = at < image.size() ? image[at] : 0;
      }
      reports.push_back(BuildDataReport(static_cast<std::uint32_t>(s.mcuStartAddr + offset),
                                        sequence, bytes));
      // Numbering restarts at 0 for each section, wraps at sixteen bits, and restarts again on
      // reaching blockCount. With a blockCount of 0 or 1, every report is numbered 0.
      sequence = (sequence + 1) & 0xFFFF;
      if (sequence >= config.blockCount) sequence = 0;
    }
  }
  return reports;
}

}  // namespace kelmir::devsim::test
