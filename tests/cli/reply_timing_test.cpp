// Whole updates under the simulated device when replies come late, twice, or not at all: every
// reply is credited to the report it answers, so a refusal after a late reply still gets its
// report sent again, and the flash ends equal to the image.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::string>;

// Eight data reports, 1000 ms time-outs, two attempts, version read-back on.
UpdaterConfig TimingDevice() {
  UpdaterConfig c = test::TiledConfig({0x40, 0x40});
  c.blockCount = 4;
  c.timeout = 1000;
  c.retryCount = 2;
  c.checkDeviceVersion = true;
  return c;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsAttemptLine(const std::string& line) {
  return line.find("fail(") != std::string::npos || line.starts_with("Can't") ||
         line.starts_with("Unknow");
}

class ReplyTiming : public ::testing::Test {
 protected:
  // Every reply 350 ms after its report; a late one 1200 ms after.
  test::ProcessResult Update(const Lines& faults, const Lines& cliOptions = {}) {
    Lines argv = {KELMIR_DEVSIM, "--config", config.string(), "--flash-out", flash.string(),
                  "--transcript", transcript.string(), "--latency-ms", "350", "--late-ms", "1200"};
    for (const std::string& f : faults) argv.insert(argv.end(), {"--fault", f});
    argv.insert(argv.end(), {"--", KELMIR_CLI, "--config", config.string(), "update",
                             image.string()});
    argv.insert(argv.end(), cliOptions.begin(), cliOptions.end());
    return test::RunProcess(argv, {{"LC_ALL", "C.UTF-8"}});
  }

  Lines Sent() const {
    Lines sent;
    std::ifstream in(transcript);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("H ")) sent.push_back(line.substr(2));
    }
    return sent;
  }

  test::TempDir dir;
  std::filesystem::path config = dir.Write("timing.xml", test::ConfigDocument(TimingDevice()));
  std::filesystem::path image = dir.Write("fw.bin", test::MakeImage(TimingDevice()));
  std::filesystem::path flash = dir.Path() / "flash.bin";
  std::filesystem::path transcript = dir.Path() / "transcript.txt";
};

struct LateCase {
  const char* name;
  Lines faults;
  Lines attemptLines;  // the failed attempts the operator reads, in order
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateThenRefused : public ReplyTiming, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateThenRefused, EveryReportIsAcceptedAndTheFlashEqualsTheImage) {
  const LateCase& c = GetParam();
  const auto r = Update(c.faults);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(r.OutLines().back().starts_with("Update complete, new version is FW ")) << r.out;
  Lines attempts;
  for (const std::string& line : r.OutLines()) {
    if (IsAttemptLine(line)) attempts.push_back(line);
  }
  EXPECT_EQ(attempts, c.attemptLines) << r.out;
  // Start, erase, 8 data reports, get version, end, and one more for each failed attempt.
  EXPECT_EQ(Sent().size(), 12 + c.attemptLines.size()) << r.out;
  EXPECT_EQ(ReadBytes(flash), ReadBytes(image));
}

const std::string kLateData = "Read data reply fail(1203)";
const std::string kRefusedData = "Can't write data(1214)";

INSTANTIATE_TEST_SUITE_P(
    Cli, LateThenRefused,
    testing::Values(
        LateCase{"start", {"start:late:1:1", "erase:refuse:1:1"},
                 {"Read start code reply fail(349)", "Can't erase mcu(1075)"}},
        LateCase{"erase", {"erase:late:1:1", "data:refuse:1:1"},
                 {"Read erase code reply fail(1064)", kRefusedData}},
        LateCase{"first_data", {"data:late:1:1", "data:refuse:3:1"}, {kLateData, kRefusedData}},
        LateCase{"second_data", {"data:late:2:1", "data:refuse:5:1"}, {kLateData, kRefusedData}},
        LateCase{"middle_data", {"data:late:5:1", "data:refuse:7:1"}, {kLateData, kRefusedData}},
        LateCase{"last_data", {"data:late:8:1", "start:refuse:2:1"},
                 {kLateData, "Can't get version(1312)"}},
        LateCase{"get_version", {"start:late:2:1", "end:refuse:1:1"},
                 {"Read get version code reply fail(1301)", "Can't enter into end mode(1415)"}},
        LateCase{"end", {"end:late:1:1"}, {"Read end code reply fail(1404)"}}),
    [](const testing::TestParamInfo<LateCase>& p) { return std::string(p.param.name); });

// A device gone after taking a report: the read fails, then the write; nothing is taken for a
// reply.
TEST_F(ReplyTiming, ADeviceThatVanishesAfterTheWriteFailsTheRead) {
  const auto r = Update({"data:vanish:3"});
  EXPECT_EQ(r.exitCode, 1);
  const Lines out = r.OutLines();
  ASSERT_GE(out.size(), 3u) << r.out;
  const Lines tail(out.end() - 3, out.end());
  EXPECT_EQ(tail, (Lines{kLateData, "Write data fail(1189)", "Device Download Data Error(1252)"}))
      << r.out;
  EXPECT_EQ(Sent().size(), 5u);  // start, erase, three data reports
}

// -v tells why each attempt failed, in the library's words, and leaves the operator's lines be.
TEST_F(ReplyTiming, VerboseSaysWhyEachAttemptFailed) {
  const auto quiet = Update({"data:vanish:3"});
  const auto r = Update({"data:vanish:3"}, {"-v"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.OutLines(), quiet.OutLines());
  Lines diagnostics, others;
  for (const std::string& line : r.ErrLines()) {
    (line.starts_with("kelmir-cli: ") ? diagnostics : others).push_back(line);
  }
  // The read of the first attempt, the write of the second, then the wait for the reply the
  // first attempt still owed: the device is gone for each.
  ASSERT_EQ(diagnostics.size(), 3u) << r.err;
  for (std::size_t i : {0u, 2u}) {
    EXPECT_TRUE(diagnostics[i].starts_with("kelmir-cli: read failed after ")) << r.err;
    EXPECT_NE(diagnostics[i].find("device disconnected"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(diagnostics[1].starts_with("kelmir-cli: write failed after ")) << r.err;
  EXPECT_TRUE(diagnostics[1].ends_with(" ms: No such device")) << r.err;
  EXPECT_EQ(others, quiet.ErrLines());
  ASSERT_EQ(quiet.ErrLines().size(), 2u) << quiet.err;  // the line, then its advice
  EXPECT_EQ(quiet.ErrLines().front(), "Device Download Data Error(1252)");
}

// A second copy of a reply answers nothing: it is dropped before the next report is written.
TEST_F(ReplyTiming, ARepeatedReplyIsDropped) {
  const auto r = Update({"data:twice:2:3"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  Lines attempts;
  for (const std::string& line : r.OutLines()) {
    if (IsAttemptLine(line)) attempts.push_back(line);
  }
  EXPECT_EQ(attempts, Lines{}) << r.out;
  EXPECT_EQ(Sent().size(), 12u);
  EXPECT_EQ(ReadBytes(flash), ReadBytes(image));
}

}  // namespace
}  // namespace kelmir
