// What kelmir-cli writes under the simulated device: device strings as they are, whatever the
// locale, and an update that runs to its end after its reader went away.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliOutputTest : public ::testing::Test {
 protected:
  CliOutputTest() {
    UpdaterConfig c = test::TiledConfig({0x200, 0x200});
    c.blockCount = 8;
    c.checkDeviceVersion = true;
    // The simulated device's product string is the device name and " Bootloader".
    c.deviceName = L"Kelmír\x7f";
    config = dir.Write("small.xml", test::ConfigDocument(c));
    image = dir.Write("fw.bin", test::MakeImage(c, {4, 2}));
  }

  test::ProcessResult Run(const Lines& cliArgs, const Env& env,
                          const test::OutputOptions& output = {}) {
    Lines argv = {KELMIR_DEVSIM, "--versions", "3-17", "--flash-out", flash.string(), "--transcript",
                  transcript.string(), "--config",    config.string(), "--",
                  KELMIR_CLI,       "--config",    config.string()};
    argv.insert(argv.end(), cliArgs.begin(), cliArgs.end());
    return test::RunProcess(argv, env, output);
  }

  test::TempDir dir;
  std::filesystem::path config, image;
  std::filesystem::path flash = dir.Path() / "flash.bin";
  std::filesystem::path transcript = dir.Path() / "transcript.txt";
};

// The tool writes UTF-8 under any locale, so device strings are read as UTF-8 under any locale.
TEST_F(CliOutputTest, ListShowsDeviceStringsWithTheirLettersAndControlsEscaped) {
  const Env envs[] = {
      {{"LC_ALL", "C.UTF-8"}},
      {{"LC_ALL", "C"}},
      {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "zh_TW.UTF-8"}},  // not installed here
  };
  for (const Env& env : envs) {
    const auto r = Run({"list"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.OutLines(), Lines{"/dev/hidraw0\t1209:0001\tSIM0001\tKelmir\tKelmír\\x7f Bootloader\t1-1"})
        << env.begin()->second;
  }
}

// A reader that goes away mid-update (a pager quit, `| head`): the update still ends, the
// device gets its end command and the whole image, and the status tells of the lost lines.
TEST_F(CliOutputTest, AnUpdateOutlivesItsReader) {
  const test::OutputOptions closeMidway{.file = std::nullopt,
                                        .closeAfter = "Current Device Version: FW 3-17\n"};
  const auto r = Run({"update", image.string()}, {{"LC_ALL", "C.UTF-8"}}, closeMidway);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The last line comes 3 s after the one that closed the pipe; the line between may be read
  // with that one.
  const Lines all = {"Open fw.bin", "Verify bin file", "Bin verify passed",
                     "Current Device Version: FW 3-17", "New Device Version: FW 3-17"};
  const Lines out = r.OutLines();
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out, Lines(all.begin(), all.begin() + static_cast<long>(out.size())));
  EXPECT_EQ(r.ErrLines(), (Lines{"Update complete, new version is FW 4-2",
                                 "kelmir-cli: output lost: Broken pipe"}));
  EXPECT_EQ(ReadBytes(flash), ReadBytes(image));
  std::ifstream in(transcript);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("H ")) last = line;
  }
  EXPECT_EQ(last.substr(8, 2), "c3") << "the end command was the last report sent";
}

// Quiet, a good update shows only its result, and a failed one its failure; the flash is the same.
TEST_F(CliOutputTest, QuietShowsOnlyTheResultOrTheFailure) {
  const Env env = {{"LC_ALL", "C.UTF-8"}};
  const auto good = Run({"-q", "update", image.string()}, env);
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.out, "");
  EXPECT_EQ(good.ErrLines(), Lines{"Update complete, new version is FW 4-2"});
  EXPECT_EQ(ReadBytes(flash), ReadBytes(image));

  const auto noSuch = Run({"connect", "--quiet", "--serial", "NONE"}, env);
  EXPECT_EQ(noSuch.exitCode, 1);
  EXPECT_EQ(noSuch.OutLines(), Lines{"No device matches --serial NONE"});
}

}  // namespace
}  // namespace kelmir
