/*
 * Tests the arithmetic a firmware image's sections rely on. A section is downloaded in whole
 * 16-byte reports, and its checksum is a 16-bit wrapping sum of every byte but its last two.
 * Checksums are stored big-endian at checksumAddr. Reads and writes that fall partly outside the
 * image act only on the bytes inside.
 */
#include "config/image_layout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelmir {
namespace {

TEST(ImageLayout, ReportsCoverEverySectionByteInWholeReports) {
  const struct {
    std::int32_t size;
    std::int64_t reports;
  } cases[] = {{-16, 0}, {0, 0}, {1, 1}, {16, 1}, {17, 2}, {0x2D000, 0x2D00}, {0x7FFFFFFF, 0x8000000}};
  for (const auto& c : cases) {
    const BinSection s{0, c.size, 0, 0, 0, 0, 0};
    EXPECT_EQ(SectionReports(s), c.reports) << c.size;
    EXPECT_EQ(SectionDownloadBytes(s), c.reports * 16) << c.size;
  }
  UpdaterConfig config;
  config.sections = {{0, 17, 0, 0, 0, 0, 0}, {0, 0x7FFFFFFF, 0, 0, 0, 0, 0}};
  // 17 bytes give 2 reports (32 bytes), and 0x7FFFFFFF bytes give 0x8000000 reports (0x80000000
  // bytes). Their total needs 64 bits.
  EXPECT_EQ(DownloadBytes(config), 32 + std::int64_t{0x80000000});
}

// The sum leaves out the section's last two bytes (where the shipped layouts keep the checksum)
// and wraps at 16 bits.
TEST(ImageLayout, ChecksumIsTheSixteenBitSumButTheLastTwoBytes) {
  std::vector<std::uint8_t> image(0x210, 0xFF);
  const BinSection whole{0, 0x210, 0, 0, 0, 0, 0x20E};
  // 0x210 - 2 = 0x20E bytes of 0xFF sum to 134130 (0x20BF2), which wraps to 0x0BF2.
  EXPECT_EQ(SectionChecksum(image, whole), (0x20E * 0xFF) & 0xFFFF);
  const BinSection tail{0x200, 0x10, 0, 0, 0, 0, 0x20E};
  image[0x200] = 1;
  // This section spans 0x200 to 0x210: 14 bytes are summed, the first now 1 and 13 still 0xFF,
  // giving 3316.
  EXPECT_EQ(SectionChecksum(image, tail), 1 + 13 * 0xFF);
  // A section running past the image sums what lies inside.
  const BinSection past{0x208, 0x100, 0, 0, 0, 0, 0};
  // Only 0x208 to 0x20F lie inside the image, which is 8 bytes of 0xFF.
  EXPECT_EQ(SectionChecksum(image, past), 8 * 0xFF);
}

TEST(ImageLayout, ChecksumsAreStoredBigEndianAndReadBack) {
  UpdaterConfig config;
  config.sections = {{0, 8, 0, 0, 0, 0, 6}, {8, 8, 0, 0, 0, 0, 14}};
  std::vector<std::uint8_t> image = {0x80, 0x90, 1, 2, 3, 4, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
  // Section 1 sums 0x80 + 0x90 + 1 + 2 + 3 + 4 = 0x11A into bytes 6 and 7. Section 2 sums only the
  // 9 at byte 8, and its own last two bytes at 14 and 15 receive it.
  WriteChecksums(config, image);
  EXPECT_EQ(image[6], 0x01);
  EXPECT_EQ(image[7], 0x1A);
  EXPECT_EQ(ReadBigEndian16(image, 6), 0x011A);
  EXPECT_EQ(ReadBigEndian16(image, 14), 9);
}

TEST(ImageLayout, WritesLeaveOutBytesOutsideTheImage) {
  std::vector<std::uint8_t> image(4, 0);
  // At offset 3 only the high byte 0x12 fits, and the low byte would fall at 4. At offset -1 only
  // the low byte 0x56 lands, at 0.
  WriteBigEndian16(image, 3, 0x1234);
  WriteBigEndian16(image, -1, 0xAB56);
  EXPECT_EQ(image, (std::vector<std::uint8_t>{0x56, 0, 0, 0x12}));
}

}  // namespace
}  // namespace kelmir
