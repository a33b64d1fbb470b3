#pragma once
// Where a description places things in an image, and what a download of it sends: the one
// home of that arithmetic for verification, the update, the simulated device and the tests.

#include <cstdint>
#include <span>

#include "config/updater_config.hpp"

namespace kelmir {

inline constexpr std::int64_t kReportDataBytes = 16;

// The 16-bit big-endian value at `at`; the caller has checked that both bytes lie inside.
std::uint16_t ReadBigEndian16(std::span<const std::uint8_t> bytes, std::int64_t at);
// Writes the value big-endian at `at`; a byte that would lie outside is left out.
void WriteBigEndian16(std::span<std::uint8_t> bytes, std::int64_t at, std::uint16_t value);

// The section's checksum: the 16-bit sum of its bytes but its last two, those inside the image.
std::uint16_t SectionChecksum(std::span<const std::uint8_t> image, const BinSection& section);
// Stores every section's checksum at its checksumAddr.
void WriteChecksums(const UpdaterConfig& config, std::span<std::uint8_t> image);

// The data reports that carry `bytes`: whole reports of 16 bytes, none for a size of 0 or less.
std::int64_t ReportsFor(std::int64_t bytes);
// The data reports a download sends for a section.
std::int64_t SectionReports(const BinSection& section);
// The bytes a download sends for a section, in 64 bits (a section near 2^31 bytes, rounded
// up, passes any 32-bit int).
std::int64_t SectionDownloadBytes(const BinSection& section);
// The bytes a whole download sends.
std::int64_t DownloadBytes(const UpdaterConfig& config);

}  // namespace kelmir
