/*
 * Tests VerifyImage, which checks a loaded CBinBuffer against an UpdaterConfig and writes its
 * lines to a sink. It writes a heading, then section versions when debug is set, and ends either
 * at the first error or with a pass line. The Verify helper writes bytes to a temporary file,
 * loads them, runs the check and returns the recorded lines, reporting the verdict too when asked.
 * Cases cover size against binSize, vid and pid, per-section checksums stored high byte first,
 * tiny sections, and addresses outside the image.
 */
#include "image/verify_image.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/image_layout.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/recording_sink.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::wstring>;

// Each call uses its own temporary directory, so the image file is gone once the lines are
// returned.
Lines Verify(const UpdaterConfig& config, const std::vector<std::uint8_t>& bytes, bool debug,
             bool* verdict = nullptr) {
  test::TempDir dir;
  CBinBuffer image;
  EXPECT_TRUE(image.LoadFile(dir.Write("fw.bin", bytes).string()));
  test::RecordingSink sink;
  const bool passed = VerifyImage(image, config, debug, sink);
  if (verdict != nullptr) *verdict = passed;
  return sink.Lines();
}

TEST(VerifyImage, GoodImagePasses) {
  const UpdaterConfig config = test::NeutralConfig();
  const auto bytes = test::MakeImage(config, {3, 17});
  bool passed = false;
  // Without debug only the heading and pass line appear; with debug the versions 3 and 17 are
  // shown in hex as 0x03 and 0x11.
  EXPECT_EQ(Verify(config, bytes, false, &passed), (Lines{L"Verify bin file", L"Bin verify passed"}));
  EXPECT_TRUE(passed);
  EXPECT_EQ(Verify(config, bytes, true),
            (Lines{L"Verify bin file", L"Section 0 file version : 0x03",
                   L"Section 1 file version : 0x11", L"Bin verify passed"}));
}

TEST(VerifyImage, AFileMeasuredButNotReadFailsOnItsRealLength) {
  const UpdaterConfig config = test::NeutralConfig();
  test::TempDir dir;
  const auto path = dir.Write("huge.bin", std::vector<std::uint8_t>{});
  std::filesystem::resize_file(path, 0x7FFFFFFF);
  CBinBuffer image;
  // The load succeeds because the file is only measured, so VerifyImage compares binSize 0x2D000
  // with the real length 0x7FFFFFFF and fails on size.
  ASSERT_TRUE(image.LoadFile(path.string(), config.binSize));
  test::RecordingSink sink;
  EXPECT_FALSE(VerifyImage(image, config, true, sink));
  EXPECT_EQ(sink.Lines(), (Lines{L"Verify bin file",
                                 L"Error : Bin size error, requeset 0x02d000, bin file is 0x7fffffff"}));
}

TEST(VerifyImage, ReportsTheFirstFaultOnly) {
  const UpdaterConfig config = test::TiledConfig({0x40, 0x20});
  struct Case {
    const char* name;
    void (*spoil)(const UpdaterConfig&, std::vector<std::uint8_t>&);
    Lines debugLines;
  };
  const Case cases[] = {
      {"short by one", [](const UpdaterConfig&, std::vector<std::uint8_t>& b) { b.pop_back(); },
       {L"Verify bin file", L"Error : Bin size error, requeset 0x000060, bin file is 0x00005f"}},
      {"vid of section 0",
       [](const UpdaterConfig& c, std::vector<std::uint8_t>& b) {
         // The vid is read high byte first, so the bytes 34 12 appear as 0x3412 in the error.
         b[c.sections[0].vidAddr] = 0x34;
         b[c.sections[0].vidAddr + 1] = 0x12;
         b[c.sections[1].pidAddr] = 0;  // never examined
       },
       {L"Verify bin file", L"Error : Device vid error, requeset 0x1209, bin file is 0x3412"}},
      {"pid of section 1",
       [](const UpdaterConfig& c, std::vector<std::uint8_t>& b) {
         b[c.sections[1].pidAddr + 1] = 0x02;
         // Checksums are recomputed after the PID change so that the PID check, not a checksum, is
         // what fails.
         WriteChecksums(c, b);
       },
       {L"Verify bin file", L"Section 0 file version : 0x01",
        L"Error : Device PID error, requeset 0x0001, bin file is 0x0002"}},
      {"checksum of section 1",
       [](const UpdaterConfig& c, std::vector<std::uint8_t>& b) {
         // Flipping one data bit leaves section 1's ids and version intact, so only its checksum
         // fails, after section 0's version line.
         b[c.sections[1].binStartAddr] ^= 0x01;
       },
       {L"Verify bin file", L"Section 0 file version : 0x01"}},
  };
  for (const Case& c : cases) {
    auto bytes = test::MakeImage(config);
    c.spoil(config, bytes);
    bool passed = true;
    const Lines lines = Verify(config, bytes, true, &passed);
    EXPECT_FALSE(passed) << c.name;
    ASSERT_GE(lines.size(), c.debugLines.size()) << c.name;
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(c.debugLines.size())),
              c.debugLines)
        << c.name;
    // A checksum case has one more line than its expected prefix, the checksum error itself; every
    // other case ends at its listed error.
    EXPECT_EQ(lines.size(), c.debugLines.size() + (std::string(c.name).starts_with("checksum")))
        << c.name;
  }
}

TEST(VerifyImage, ChecksumLineShowsStoredThenComputed) {
  UpdaterConfig config = test::TiledConfig({0x20});
  auto bytes = test::MakeImage(config);
  bytes[0] = static_cast<std::uint8_t>(bytes[0] + 1);
  // The section's stored checksum sits in its last two bytes, high byte first; the expected
  // computed sum is one more, wrapped to 16 bits.
  const unsigned stored = bytes[0x1E] * 256u + bytes[0x1F];
  const Lines lines = Verify(config, bytes, false);
  ASSERT_EQ(lines.size(), 2u);
  wchar_t expected[120];
  std::swprintf(expected, 120, L"Error : Section 0 Checksum error, requeset 0x%04x, bin file is 0x%04x",
                stored, (stored + 1) & 0xFFFF);
  EXPECT_EQ(lines[1], expected);
}

TEST(VerifyImage, SmallSectionsSumAllButTheirLastTwoBytes) {
  UpdaterConfig config = test::NeutralConfig();
  config.vid = 0x0003;
  config.pid = 0x0003;
  config.binSize = 5;
  // 00 03 00 03: the sum of the first two bytes is the stored checksum.
  config.sections = {{0, 4, 0, 0, 0, 0, 2}, {4, 1, 0, 0, 0, 0, 2}};
  bool passed = false;
  // The one-byte section sums nothing, so it passes with a stored checksum of 0.
  Verify(config, {0x00, 0x03, 0x00, 0x03, 0x77}, false, &passed);
  EXPECT_FALSE(passed);
  config.sections[1].checksumAddr = 0;  // reads 00 03: not 0
  Verify(config, {0x00, 0x03, 0x00, 0x03, 0x77}, false, &passed);
  EXPECT_FALSE(passed);
  // Once only the four-byte section is left the image passes, and with no sections at all it
  // passes on size, vid and pid alone.
  config.sections.pop_back();
  EXPECT_EQ(Verify(config, {0x00, 0x03, 0x00, 0x03, 0x77}, false, &passed).back(),
            L"Bin verify passed");
  EXPECT_TRUE(passed);
  config.sections.clear();
  Verify(config, {0x00, 0x03, 0x00, 0x03, 0x77}, false, &passed);
  EXPECT_TRUE(passed);
}

TEST(VerifyImage, NeverReadsOutsideTheImage) {
  UpdaterConfig config = test::TiledConfig({0x20});
  // A checksum at 0x1F would need byte 0x20, one past this 0x20-byte image, so verification
  // reports it as outside the file instead of reading there.
  config.sections[0].checksumAddr = 0x1F;
  const Lines lines = Verify(config, test::MakeImage(test::TiledConfig({0x20})), false);
  EXPECT_EQ(lines.back(), L"Error : Section 1 checksumAddr is outside the bin file");
}

}  // namespace
}  // namespace kelmir
