/*
 * Tests the simulated Bootloader, which answers each report passed to Answer with a signed reply
 * whose code byte gives the outcome, and which keeps a flash image and one version per section.
 * The cases drive it with an erase, then data reports numbered per section, then end, and check
 * the reply codes, the flash bytes and the versions a start command reports. SmallConfig's
 * sections of 64 and 40 bytes make a 104-byte flash: four 16-byte data reports fill the first
 * section and three fill the second.
 */
#include "devsim/bootloader.hpp"

#include <gtest/gtest.h>

#include "devsim/firmware_image.hpp"
#include "tests/devsim/devsim_test_support.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir::devsim {
namespace {

using test::Command;
using test::Data;

// report::kCode is the index of the code byte within a reply.
std::uint8_t Code(const Report& reply) { return reply[report::kCode]; }

// Bytes 1 and 2 hold the signature that marks a report as a reply. A command whose byte 2 is set
// to 0x49 is refused, as the "start with the reply signature" case shows.
bool SignedAsReply(const Report& reply) { return reply[1] == 0x55 && reply[2] == 0x49; }

// Two sections of 64 and 40 bytes tiling flash from 0; sequence numbers wrap at 4.
UpdaterConfig SmallConfig() {
  UpdaterConfig config = kelmir::test::TiledConfig({64, 40});
  config.blockCount = 4;
  return config;
}

TEST(Bootloader, StartReportsEachSectionsVersionFromByteFour) {
  Bootloader device(kelmir::test::NeutralConfig(), {3, 17});
  const Report reply = device.Answer(Command(Command::Start));
  EXPECT_TRUE(SignedAsReply(reply));
  EXPECT_EQ(Code(reply), 0xF4);
  EXPECT_EQ(reply[4], 3);
  EXPECT_EQ(reply[5], 17);
  EXPECT_EQ(reply[6], 0);
}

// There are 31 sections with versions 1 to 31, but the reply has room only from byte 4 through
// byte 32, which is 29 bytes. Version 29 is therefore the last one shown.
TEST(Bootloader, StartReplyHoldsTheVersionsOfTwentyNineSectionsAtMost) {
  UpdaterConfig config = kelmir::test::TiledConfig(std::vector<std::int32_t>(31, 16));
  std::vector<std::uint8_t> versions(31);
  for (std::size_t i = 0; i < versions.size(); ++i) versions[i] = static_cast<std::uint8_t>(i + 1);
  Bootloader device(config, versions);
  const Report reply = device.Answer(Command(Command::Start));
  EXPECT_EQ(reply[4], 1);
  EXPECT_EQ(reply[32], 29);
}

struct RuleCase {
  const char* name;
  std::vector<Report> before;  // accepted or not, sent first
  Report report;
  std::uint8_t expectedCode;
};

// The report is taken by value, so each case changes its own copy.
Report WithByte(Report r, std::size_t at, std::uint8_t value) {
  r[at] = value;
  return r;
}

TEST(Bootloader, AnswersEachReportByTheRules) {
  const Report erase = Command(Command::Erase);
  // Each case builds a fresh device on SmallConfig and first replays "before", ignoring the
  // replies. A zero command code gets 0x20 rather than the 0xE5 of other unknown codes. A nonzero
  // byte 26 is still accepted, while a changed byte 32 fails the checksum. Address 104 is one past
  // SmallConfig's flash. Sequence 0x0101 is refused where 1 is expected, so all sixteen bits
  // count. A skipped address with the right sequence is accepted.
  const RuleCase cases[] = {
      {"start before anything", {}, Command(Command::Start), 0xF4},
      {"erase at any time", {}, erase, 0xF1},
      {"erase again", {erase}, erase, 0xF1},
      {"start with the reply signature", {}, WithByte(Command(Command::Start), 2, 0x49), 0xE4},
      {"erase with a wrong signature", {}, WithByte(erase, 1, 0x00), 0xE1},
      {"end with a wrong signature", {erase}, WithByte(Command(Command::End), 2, 0x00), 0xE3},
      {"unknown command code", {}, WithByte(erase, 3, 0xC5), 0xE5},
      {"zero command code", {}, WithByte(erase, 3, 0x00), 0x20},
      {"data before any erase", {}, Data(0, 0, 1), 0xE2},
      {"first data report", {erase}, Data(0, 0, 1), 0xF2},
      {"data with a wrong signature", {erase}, WithByte(Data(0, 0, 1), 2, 0x49), 0xE2},
      {"data with a wrong checksum", {erase}, WithByte(Data(0, 0, 1), 32, 0x00), 0xE2},
      {"data with a nonzero padding byte", {erase}, WithByte(Data(0, 0, 1), 26, 1), 0xF2},
      {"data past the last section", {erase}, Data(104, 0, 1), 0xE2},
      {"data far outside flash", {erase}, Data(0xFFFFFFF0, 0, 1), 0xE2},
      {"section start with sequence 1", {erase}, Data(0, 1, 1), 0xE2},
      {"second section's start with 0", {erase}, Data(64, 0, 1), 0xF2},
      {"second report numbered 0", {erase, Data(0, 0, 1)}, Data(16, 0, 1), 0xE2},
      {"second report numbered 1", {erase, Data(0, 0, 1)}, Data(16, 1, 1), 0xF2},
      {"a report skipped", {erase, Data(0, 0, 1)}, Data(32, 1, 1), 0xF2},
      {"section started again", {erase, Data(0, 0, 1), Data(16, 1, 1)}, Data(0, 0, 2), 0xF2},
      {"sequence in the high byte", {erase, Data(0, 0, 1)}, Data(16, 0x0101, 1), 0xE2},
      {"end before any data", {erase}, Command(Command::End), 0xE3},
      {"end before any erase", {}, Command(Command::End), 0xE3},
      {"end with one section missing", {erase, Data(0, 0, 1), Data(16, 1, 1), Data(32, 2, 1), Data(48, 3, 1)},
       Command(Command::End), 0xE3},
  };
  for (const RuleCase& c : cases) {
    Bootloader device(SmallConfig(), {1, 2});
    for (const Report& r : c.before) device.Answer(r);
    const Report reply = device.Answer(c.report);
    EXPECT_EQ(Code(reply), c.expectedCode) << c.name;
    EXPECT_TRUE(SignedAsReply(reply)) << c.name;
    // Only a start reply carries data from byte 4 onward, the first section's version; every other
    // reply leaves that byte zero.
    if (c.expectedCode != 0xF4) {
      EXPECT_EQ(reply[4], 0) << c.name;
    }
  }
}

TEST(Bootloader, FullDownloadIsWrittenToFlashAndReportsTheNewVersions) {
  const UpdaterConfig config = kelmir::test::NeutralConfig();
  // The image holds versions 9 and 250, while the device starts out with 3 and 17.
  const std::vector<std::uint8_t> image = MakeFirmwareImage(config, {9, 250});
  Bootloader device(config, {3, 17});
  ASSERT_EQ(Code(device.Answer(Command(Command::Erase))), 0xF1);
  for (const Report& r : test::DownloadReports(config, image)) {
    ASSERT_EQ(Code(device.Answer(r)), 0xF2);
  }
  // Once the whole image is written the device reports its versions, before the end command.
  EXPECT_EQ(device.Answer(Command(Command::Start))[4], 9);
  EXPECT_EQ(Code(device.Answer(Command(Command::End))), 0xF3);
  EXPECT_EQ(device.Flash(), image);
  const Report start = device.Answer(Command(Command::Start));
  EXPECT_EQ(start[4], 9);
  EXPECT_EQ(start[5], 250);
}

TEST(Bootloader, SequenceNumbersWrapAtTheBlockCount) {
  struct Case {
    std::uint32_t blockCount;
    std::vector<std::uint32_t> sequences;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0}},
      {1, {0, 0, 0, 0, 0, 0}},
      {2, {0, 1, 0, 1, 0, 1}},
      {4, {0, 1, 2, 3, 0, 1}},
      {64, {0, 1, 2, 3, 4, 5}},
  };
  // TiledConfig({96}) gives one section of six 16-byte reports. The expected number restarts at 0
  // on reaching blockCount, so counts 0 and 1 keep it at 0, and 64 never wraps within six reports.
  // A refused report leaves the expected number unchanged, which is why the right report sent next
  // is accepted.
  for (const Case& c : cases) {
    UpdaterConfig config = kelmir::test::TiledConfig({96});
    config.blockCount = c.blockCount;
    Bootloader device(config, {1});
    device.Answer(Command(Command::Erase));
    for (std::size_t i = 0; i < c.sequences.size(); ++i) {
      const auto address = static_cast<std::uint32_t>(16 * i);
      // The number one past the expected one is refused, the expected one accepted.
      EXPECT_EQ(Code(device.Answer(Data(address, c.sequences[i] + 1, 7))), 0xE2)
          << "blockCount " << c.blockCount << " report " << i;
      EXPECT_EQ(Code(device.Answer(Data(address, c.sequences[i], 7))), 0xF2)
          << "blockCount " << c.blockCount << " report " << i;
    }
    EXPECT_EQ(Code(device.Answer(Command(Command::End))), 0xF3) << "blockCount " << c.blockCount;
  }
}

TEST(Bootloader, SequenceNumbersWrapAtTheirSixteenBitsWhenTheBlockCountIsLarger) {
  // One section holds 65537 reports and blockCount is above 65536. Numbers 0 to 65535 are accepted
  // in turn, and the next expected number is 0, not 65536, because the number wraps at sixteen
  // bits before blockCount is reached.
  UpdaterConfig config = kelmir::test::TiledConfig({16 * 65537});
  config.blockCount = 70000;
  Bootloader device(config, {1});
  device.Answer(Command(Command::Erase));
  for (std::uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(Code(device.Answer(Data(16 * i, i, 0))), 0xF2);
  EXPECT_EQ(Code(device.Answer(Data(16 * 65536, 0, 0))), 0xF2);
}

TEST(Bootloader, RepeatOfTheLastAcceptedReportIsAcceptedAgainWithoutAdvancing) {
  Bootloader device(SmallConfig(), {1, 2});
  device.Answer(Command(Command::Erase));
  const Report second = Data(16, 1, 2);
  const Report third = Data(32, 2, 3);
  // Only the most recent accepted report may be repeated, and repeating it does not advance the
  // expected number. After third (sequence 2) is sent twice, sequence 3 is still the one that is
  // taken.
  ASSERT_EQ(Code(device.Answer(Data(0, 0, 1))), 0xF2);
  ASSERT_EQ(Code(device.Answer(second)), 0xF2);
  ASSERT_EQ(Code(device.Answer(third)), 0xF2);
  EXPECT_EQ(Code(device.Answer(third)), 0xF2);   // its reply was lost
  EXPECT_EQ(Code(device.Answer(second)), 0xE2);  // not the last one
  EXPECT_EQ(Code(device.Answer(Data(48, 3, 4))), 0xF2);
}

TEST(Bootloader, RepeatAfterAnEraseIsRefused) {
  Bootloader device(SmallConfig(), {1, 2});
  device.Answer(Command(Command::Erase));
  // After this erase the device again expects a section start with sequence 0, and the report
  // accepted just before no longer counts as the last one.
  const Report second = Data(16, 1, 2);
  device.Answer(Data(0, 0, 1));
  device.Answer(second);
  device.Answer(Command(Command::Erase));
  EXPECT_EQ(Code(device.Answer(second)), 0xE2);
}

TEST(Bootloader, EraseFillsFlashWithFFAndStartsTheDownloadAgain) {
  const UpdaterConfig config = SmallConfig();
  const std::vector<std::uint8_t> image = MakeFirmwareImage(config, {5, 6});
  Bootloader device(config, {1, 2});
  // Before any erase the flash is already all 0xFF, which for SmallConfig is 104 bytes.
  EXPECT_EQ(device.Flash(), std::vector<std::uint8_t>(104, 0xFF));
  device.Answer(Command(Command::Erase));
  for (const Report& r : test::DownloadReports(config, image)) device.Answer(r);
  ASSERT_EQ(device.Flash(), image);

  device.Answer(Command(Command::Erase));
  EXPECT_EQ(device.Flash(), std::vector<std::uint8_t>(104, 0xFF));
  // The second erase also forgets the finished download: end is refused, and data must start again
  // at address 0 with sequence 0.
  EXPECT_EQ(Code(device.Answer(Command(Command::End))), 0xE3);
  EXPECT_EQ(Code(device.Answer(Data(16, 1, 0))), 0xE2);
  EXPECT_EQ(Code(device.Answer(Data(0, 0, 0))), 0xF2);
}

// A device that left and came back keeps its flash and versions, and nothing of a download:
// one cut short is not ended, and its next report is refused until the next erase.
TEST(Bootloader, RestartKeepsTheFlashAndVersionsAndForgetsTheDownload) {
  const UpdaterConfig config = SmallConfig();
  const std::vector<std::uint8_t> image = MakeFirmwareImage(config, {5, 6});
  const std::vector<Report> reports = test::DownloadReports(config, image);
  Bootloader device(config, {1, 2});
  device.Answer(Command(Command::Erase));
  for (const Report& r : reports) device.Answer(r);
  ASSERT_EQ(Code(device.Answer(Command(Command::End))), 0xF3);

  // After a completed download, a restart keeps both the written flash and the versions 5 and 6.
  device.Restart();
  EXPECT_EQ(device.Flash(), image);
  const Report start = device.Answer(Command(Command::Start));
  EXPECT_EQ(start[4], 5);
  EXPECT_EQ(start[5], 6);

  device.Answer(Command(Command::Erase));
  device.Answer(reports[0]);
  // The download is cut short after one report. After the restart, neither the next report nor a
  // repeat of the last one is taken, end is refused, and the version stays 5 even though the flash
  // was erased and partly rewritten.
  device.Restart();
  EXPECT_EQ(Code(device.Answer(reports[1])), 0xE2) << "the download went on after a restart";
  EXPECT_EQ(Code(device.Answer(reports[0])), 0xE2) << "a repeat was taken after a restart";
  EXPECT_EQ(Code(device.Answer(Command(Command::End))), 0xE3);
  EXPECT_EQ(device.Answer(Command(Command::Start))[4], 5);
}

TEST(Bootloader, LastReportOfAnUnevenSectionWritesOnlyInsideIt) {
  UpdaterConfig config;
  config.blockCount = 64;
  // 20 bytes at flash 0, then a gap, then 16 bytes at flash 32.
  config.sections = {{0, 20, 0, 0, 2, 4, 18}, {20, 16, 32, 20, 22, 24, 34}};
  Bootloader device(config, {1, 1});
  device.Answer(Command(Command::Erase));
  ASSERT_EQ(Code(device.Answer(Data(0, 0, 0x10))), 0xF2);
  ASSERT_EQ(Code(device.Answer(Data(16, 1, 0x20))), 0xF2);
  ASSERT_EQ(device.Flash().size(), 48u);
  // The second report covers flash 16 to 31 with bytes 0x20 + i. Only its first four bytes fall
  // inside the 20-byte section, so flash 19 holds 0x20 + 3 and everything from 20 on stays 0xFF.
  EXPECT_EQ(device.Flash()[19], 0x23);
  for (std::size_t i = 20; i < 48; ++i) EXPECT_EQ(device.Flash()[i], 0xFF) << i;
  // The second section, at flash 32, has received no report yet, so end is refused until its
  // single report arrives.
  EXPECT_EQ(Code(device.Answer(Command(Command::End))), 0xE3);
  ASSERT_EQ(Code(device.Answer(Data(32, 0, 0x30))), 0xF2);
  EXPECT_EQ(Code(device.Answer(Command(Command::End))), 0xF3);
}

TEST(Bootloader, VersionIsReadFromTheFlashAddressOfTheImageField) {
  UpdaterConfig config;
  config.blockCount = 64;
  // Image offset 0x100 goes to flash 0x20; the version byte at image 0x105 lands at flash 0x25.
  config.sections = {{0x100, 16, 0x20, 0x100, 0x102, 0x105, 0x10E}};
  Bootloader device(config, {1});
  device.Answer(Command(Command::Erase));
  ASSERT_EQ(Code(device.Answer(Data(0x20, 0, 0x40))), 0xF2);
  ASSERT_EQ(Code(device.Answer(Command(Command::End))), 0xF3);
  // Offset 0x105 is 5 bytes past the image start of 0x100, so it lands at flash 0x20 + 5. The
  // report wrote 0x40 + 5 there, which gives 0x45.
  EXPECT_EQ(device.Versions(), std::vector<std::uint8_t>{0x45});
}

TEST(Bootloader, FlashEndsAtTheHighestSection) {
  UpdaterConfig config;
  config.sections = {{0, 0x100, 0x800, 0, 0, 0, 0}, {0, 0x10, 0x100, 0, 0, 0, 0}};
  // The end is the largest flash start plus size, 0x800 + 0x100 = 0x900, and not the last
  // section's 0x100 + 0x10. With no sections the end is 0.
  EXPECT_EQ(FlashEnd(config), 0x900);
  EXPECT_EQ(FlashEnd(UpdaterConfig{}), 0);
}

}  // namespace
}  // namespace kelmir::devsim
