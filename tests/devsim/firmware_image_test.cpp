/*
 * Checks that MakeFirmwareImage builds images that the updater's own VerifyImage accepts, with
 * ids, version bytes and a checksum written at the offsets each section's configuration gives, and
 * that the result is repeatable and varied. It also checks that ParseVersions turns dash-separated
 * decimal text into exactly one version byte per section.
 */
#include "devsim/firmware_image.hpp"

#include <gtest/gtest.h>

#include "image/verify_image.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/recording_sink.hpp"

namespace kelmir::devsim {
namespace {

TEST(MakeFirmwareImage, PassesTheUpdatersVerification) {
  const UpdaterConfig configs[] = {kelmir::test::NeutralConfig(),
                                   kelmir::test::TiledConfig({32, 48, 16})};
  for (const UpdaterConfig& config : configs) {
    const std::vector<std::uint8_t> versions(config.sections.size(), 3);
    kelmir::test::TempDir dir;
    const auto path = dir.Write("image.bin", MakeFirmwareImage(config, versions));
    CBinBuffer image;
    ASSERT_TRUE(image.LoadFile(path.string()));
    kelmir::test::RecordingSink log;
    EXPECT_TRUE(VerifyImage(image, config, false, log)) << config.sections.size() << " sections";
    // The verifier's last log line is its passing verdict.
    EXPECT_EQ(log.Lines().back(), L"Bin verify passed");
  }
}

TEST(MakeFirmwareImage, PlacesIdsVersionsAndChecksumsAtTheConfiguredOffsets) {
  const UpdaterConfig config = kelmir::test::NeutralConfig();
  const std::vector<std::uint8_t> image = MakeFirmwareImage(config, {3, 17});
  ASSERT_EQ(image.size(), 0x2D000u);
  // Ids are stored high byte first: the vid at 0x1FFF0 as 0x12, 0x09 and the pid at 0x2CFF2 as
  // 0x00, 0x01.
  EXPECT_EQ(image[0x1FFF0], 0x12);
  EXPECT_EQ(image[0x1FFF1], 0x09);
  EXPECT_EQ(image[0x2CFF2], 0x00);
  EXPECT_EQ(image[0x2CFF3], 0x01);
  EXPECT_EQ(image[0x1FFF4], 3);
  EXPECT_EQ(image[0x2CFF5], 17);
  unsigned sum = 0;
  // The checksum sums the second section's bytes from 0x20000 up to, but not including, the
  // checksum at 0x2CFFE. Only the low 16 bits are kept, stored high byte first.
  for (std::size_t i = 0x20000; i < 0x2CFFE; ++i) sum += image[i];
  EXPECT_EQ(image[0x2CFFE], (sum >> 8) & 0xFF);
  EXPECT_EQ(image[0x2CFFF], sum & 0xFF);
}

TEST(MakeFirmwareImage, IsTheSameEveryTimeAndNotFlat) {
  const UpdaterConfig config = kelmir::test::TiledConfig({256});
  const std::vector<std::uint8_t> image = MakeFirmwareImage(config, {1});
  EXPECT_EQ(image, MakeFirmwareImage(config, {1}));
  // The first byte's value occurs fewer than 32 times in 256 bytes, so the content is not one
  // repeated value.
  EXPECT_GT(std::count(image.begin(), image.end(), image[0]), 0);
  EXPECT_LT(std::count(image.begin(), image.end(), image[0]), 32);
}

TEST(MakeFirmwareImage, LeavesOutFieldsOutsideTheImage) {
  UpdaterConfig config = kelmir::test::TiledConfig({32});
  config.sections[0].checksumAddr = 31;  // its second byte would lie past the end
  // A negative verAddr and a checksum that would overrun are both skipped, instead of growing the
  // image past its 32 bytes.
  config.sections[0].verAddr = -1;
  EXPECT_EQ(MakeFirmwareImage(config, {1}).size(), 32u);
}

TEST(ParseVersions, ReadsOneByteForEachSection) {
  std::string error;
  EXPECT_EQ(ParseVersions("3-17", 2, error), (std::vector<std::uint8_t>{3, 17}));
  EXPECT_EQ(ParseVersions("0", 1, error), (std::vector<std::uint8_t>{0}));
  // Leading zeros are allowed, as in "007", and each number must lie between 0 and 255.
  EXPECT_EQ(ParseVersions("255-0-007", 3, error), (std::vector<std::uint8_t>{255, 0, 7}));
}

TEST(ParseVersions, RefusesOtherText) {
  struct Case {
    const char* text;
    std::size_t sections;
  };
  // These are refused: more or fewer numbers than sections, values over 255, signs, empty parts,
  // other separators, spaces and hex.
  const Case cases[] = {{"3", 2},     {"3-17-1", 2}, {"", 1},    {"256", 1}, {"-3", 1},
                        {"3-", 1},    {"3--17", 2},  {"3.17", 1}, {" 3", 1}, {"3-x", 2},
                        {"0x03", 1},  {"+3", 1}};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseVersions(c.text, c.sections, error)) << '"' << c.text << '"';
    EXPECT_FALSE(error.empty()) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace kelmir::devsim
