/*
 * Computes section checksums and download sizes from a description's sections. Offsets and sizes
 * are widened to 64 bits, so sums of 32-bit fields can't overflow. WriteChecksums stores each
 * SectionChecksum big-endian, and the report counts round each section up to whole 16-byte
 * reports.
 */
#include "config/image_layout.hpp"

#include <algorithm>

namespace kelmir {

std::uint16_t ReadBigEndian16(std::span<const std::uint8_t> bytes, std::int64_t at) {
  const auto i = static_cast<std::size_t>(at);
  return static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]);
}

void WriteBigEndian16(std::span<std::uint8_t> bytes, std::int64_t at, std::uint16_t value) {
  const auto put = [&](std::int64_t where, std::uint8_t byte) {
    if (where >= 0 && where < static_cast<std::int64_t>(bytes.size())) {
      bytes[static_cast<std::size_t>(where)] = byte;
    }
  };
  put(at, static_cast<std::uint8_t>(value >> 8));
  put(at + 1, static_cast<std::uint8_t>(value));
}

std::uint16_t SectionChecksum(std::span<const std::uint8_t> image, const BinSection& section) {
  // The range is clamped to the image and stops two bytes short of the section's end: start 0x100
  // and size 0x80 sum bytes 0x100 through 0x17D.
  const std::int64_t begin = std::max(0, section.binStartAddr);
  const std::int64_t end = std::min<std::int64_t>(
      std::int64_t{section.binStartAddr} + section.size - 2, static_cast<std::int64_t>(image.size()));
  unsigned sum = 0;
  for (std::int64_t i = begin; i < end; ++i) sum += image[static_cast<std::size_t>(i)];
  // The sum wraps modulo 65536.
  return static_cast<std::uint16_t>(sum);
}

void WriteChecksums(const UpdaterConfig& config, std::span<std::uint8_t> image) {
  for (const BinSection& s : config.sections) {
    WriteBigEndian16(image, s.checksumAddr, SectionChecksum(image, s));
  }
}

std::int64_t ReportsFor(std::int64_t bytes) {
  // Rounds up: 17 bytes gives (17 + 15) / 16 = 2 reports.
  return (std::max<std::int64_t>(bytes, 0) + kReportDataBytes - 1) / kReportDataBytes;
}

std::int64_t SectionReports(const BinSection& section) { return ReportsFor(section.size); }

std::int64_t SectionDownloadBytes(const BinSection& section) {
  // Each section is padded to whole reports, so 17 bytes sends 32.
  return SectionReports(section) * kReportDataBytes;
}

std::int64_t DownloadBytes(const UpdaterConfig& config) {
  std::int64_t total = 0;
  for (const BinSection& s : config.sections) total += SectionDownloadBytes(s);
  return total;
}

}  // namespace kelmir
