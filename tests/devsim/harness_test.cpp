// Runs the real harness around a small hidapi program (devsim_hid_probe) and around shell
// commands, as the updater's own end-to-end tests will.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "devsim/firmware_image.hpp"
#include "tests/devsim/harness_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"
#include "tests/support/special_files.hpp"

namespace kelmir::devsim {
namespace {

using test::Harness;
using test::HarnessRun;
using test::Hex;
using test::kErase;
using test::kEnd;
using test::kStart;
using test::Padded;
using test::ReadText;
using test::Reply;

// The shipped ids, and version bytes that a terminal would swallow (0x03 interrupts, 0x11 resumes).
TEST(Harness, StartReplyReachesTheProgramByteForByteAndEnterTheTranscript) {
  kelmir::test::TempDir dir;
  const auto transcript = dir.Path() / "transcript.txt";
  const HarnessRun run = Harness({"--versions", "3-17", "--transcript", transcript.string(), "--",
                           KELMIR_PROBE, "0x1209", "0x0001", kStart});
  EXPECT_EQ(run.status, 0) << run.output;
  // The probe prints the product string first, then one line per report, with each reply padded
  // with zeros to the 32 bytes it read.
  EXPECT_EQ(run.output, "product Orvane Bootloader\n" + Reply("5549f40311"));
  // Transcript lines hold 33 bytes including the leading 00 report ID. The sent report is on the H
  // line and the reply on the D line.
  EXPECT_EQ(ReadText(transcript),
            "H " + Padded("00554fc4", 33) + "\nD " + Padded("005549f40311", 33) + "\n");
}

TEST(Harness, DownloadUnderAGivenConfigurationLandsInTheFlashFile) {
  kelmir::test::TempDir dir;
  // A two-block description whose one section fills the 0x30-byte bin and maps it to address 0x10.
  // The tiny config below repeats the same values, so the generated image matches this
  // description.
  const auto config = dir.Write("config.xml", std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<UpdaterInfo version="1"><deviceName>Tiny</deviceName><vid>0x1234</vid><pid>0x5678</pid>
<blockCount>2</blockCount><CheckDeviceVerion>0</CheckDeviceVerion>
<bin size="0x30"><section binStartAddr="0x0" size="0x30" mcuStartAddr="0x10" vidAddr="0x20"
 pidAddr="0x22" verAddr="0x24" checksumAddr="0x2E"/></bin>
<debug><timeout>1000</timeout><retryCount>2</retryCount></debug></UpdaterInfo>)"));
  UpdaterConfig tiny;
  tiny.blockCount = 2;
  tiny.vid = 0x1234;
  tiny.pid = 0x5678;
  tiny.binSize = 0x30;
  tiny.sections = {{0, 0x30, 0x10, 0x20, 0x22, 0x24, 0x2E}};
  // The image carries version 42 (0x2a), which the final start reply reports instead of the 5
  // given by --versions.
  const std::vector<std::uint8_t> image = MakeFirmwareImage(tiny, {42});
  std::vector<std::string> arguments = {"--config", config.string(), "--versions", "5",
                                        "--flash-out", (dir.Path() / "flash.bin").string(),
                                        "--", KELMIR_PROBE, "0x1234", "0x5678", kErase};
  // Each data report becomes its own argument. The three identical replies between the erase's and
  // the end's show there are three of them for this 0x30-byte image.
  for (const Report& r : test::DownloadReports(tiny, image)) arguments.push_back(Hex(r));
  arguments.push_back(kEnd);
  arguments.push_back(kStart);

  const HarnessRun run = Harness(arguments);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "product Tiny Bootloader\n" + Reply("5549f1") + Reply("5549f2") +
                            Reply("5549f2") + Reply("5549f2") + Reply("5549f3") +
                            Reply("5549f42a"));
  // The flash file starts at address 0, so the 0x10 bytes before mcuStartAddr stay 0xFF and the
  // image follows them.
  std::vector<std::uint8_t> expected(0x10 + image.size(), 0xFF);
  std::copy(image.begin(), image.end(), expected.begin() + 0x10);
  const std::string flash = ReadText(dir.Path() / "flash.bin");
  EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.end()), expected);
}

TEST(Harness, ExitsWithTheCommandsStatus) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // A command killed by a signal gives 128 plus the signal number, and a program that cannot be
  // started gives 127. "--absent" with no command gives 2.
  const Case cases[] = {
      {{"--", "true"}, 0},
      {{"--", "sh", "-c", "exit 7"}, 7},
      // The command's own options stay its own, also after a repeatable option.
      {{"--fault", "start:refuse", "--fault", "end:silent", "--", "sh", "-c", "exit 3"}, 3},
      {{"--", "sh", "-c", "kill -KILL $$"}, 128 + 9},
      {{"--", "/nonexistent/program"}, 127},
      {{"--absent"}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Harness(c.arguments).status, c.status) << c.arguments.back();
  }
}

TEST(Harness, PassesSigtermOnToTheCommand) {
  const auto started = std::chrono::steady_clock::now();
  // The command sends SIGTERM to its parent, the harness, and then execs a 20 s sleep. The harness
  // must pass the signal on, so the sleep dies with status 128 + 15 well inside 15 s.
  const HarnessRun run = Harness({"--", "sh", "-c", "kill -TERM $PPID; exec sleep 20"});
  EXPECT_EQ(run.status, 128 + 15) << run.output;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

TEST(Harness, DeviceShowsTheIdsAskedForOrIsAbsent) {
  struct Case {
    std::vector<std::string> options;
    const char* vid;
    const char* pid;
    bool found;
  };
  // Without options the device shows 0x1209:0x0001. --vid alone moves it away from what the probe
  // asks for, while --vid with --pid moves both. --absent hides it, even with two devices. Status
  // 2 is the probe failing to open it.
  const Case cases[] = {
      {{}, "0x1209", "0x0001", true},
      {{"--vid", "0x1234"}, "0x1209", "0x0001", false},
      {{"--vid", "0x1234", "--pid", "7"}, "0x1234", "7", true},
      {{"--absent"}, "0x1209", "0x0001", false},
      {{"--absent", "--devices", "2"}, "0x1209", "0x0001", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    for (const char* a : {"--", KELMIR_PROBE, c.vid, c.pid}) arguments.push_back(a);
    const HarnessRun run = Harness(arguments);
    EXPECT_EQ(run.status, c.found ? 0 : 2) << run.output;
  }
}

TEST(Harness, UnplugFailsTheReportAndEveryOneAfterIt) {
  kelmir::test::TempDir dir;
  const auto transcript = dir.Path() / "transcript.txt";
  const HarnessRun run = Harness({"--fault", "start:unplug:2", "--transcript", transcript.string(), "--",
                           KELMIR_PROBE, "0x1209", "0x0001", kStart, kStart, kErase});
  EXPECT_EQ(run.status, 0) << run.output;
  // The first Start is answered. The second fails to write, and so does the Erase after it, even
  // though it is a different command.
  EXPECT_EQ(run.output,
            "product Orvane Bootloader\n" + Reply("5549f40101") + "write failed\nwrite failed\n");
  std::istringstream lines(ReadText(transcript));
  std::vector<std::string> kinds;
  for (std::string line; std::getline(lines, line);) kinds.push_back(line.substr(0, 1));
  // The unplugging report is still logged as sent, but nothing after it is logged: neither a reply
  // nor the later Erase.
  EXPECT_EQ(kinds, (std::vector<std::string>{"H", "D", "H"}));
}

// The late reply holds back the one produced after it: the program reads them in order.
TEST(Harness, LateReplyComesAfterItsDelayAndKeepsTheOrder) {
  // The 1300 ms delay exceeds the probe's 1000 ms read timeout, so the first read times out. The
  // Start reply then arrives during the first Erase's read, and that Erase's reply during the
  // second Erase's read. The second Erase's own reply is never read.
  const HarnessRun run = Harness({"--late-ms", "1300", "--fault", "start:late:1:1", "--", KELMIR_PROBE,
                           "0x1209", "0x0001", kStart, kErase, kErase});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "product Orvane Bootloader\ntimeout\n" + Reply("5549f40101") + Reply("5549f1"));
}

TEST(Harness, ConfigurationThatDoesNotLoadEndsTheRunWithItsFailureLine) {
  kelmir::test::TempDir dir;
  const auto config = dir.Write("config.xml", std::string("not xml"));
  const HarnessRun run = Harness({"--config", config.string(), "--", "true"});
  // Status 1 and exactly this one line, without the "kelmir-devsim:" prefix that the other
  // refusals carry.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "Can't parser config\n");
}

// A string the emulated device can't carry is refused before anything runs, naming the string
// and why: a usage error for --serial, a failed run for the description's device name.
TEST(Harness, RefusesDeviceStringsItCannotCarry) {
  kelmir::test::TempDir dir;
  UpdaterConfig config = kelmir::test::NeutralConfig();
  config.deviceName = L"Orvane\u2028Two";
  const auto description = dir.Write("config.xml", kelmir::test::ConfigDocument(config));
  const auto marker = dir.Path() / "ran";
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string output;
  };
  const std::string ends = " ends a line in umockdev's device records\n";
  // The message shows the string with unprintable characters escaped and an invalid byte as
  // U+FFFD. Offsets count bytes, so U+2028 after six ASCII letters is at offset 6.
  const Case cases[] = {
      {{"--serial", "A\xc2\x85"}, 2,
       "kelmir-devsim: --serial A\\x85 can't be a device string: U+0085 at offset 1" + ends},
      {{"--serial", "\xe2\x80\xa8" "B"}, 2,
       "kelmir-devsim: --serial \\u2028B can't be a device string: U+2028 at offset 0" + ends},
      {{"--serial", "A\nB"}, 2,
       "kelmir-devsim: --serial A\\nB can't be a device string: U+000A at offset 1" + ends},
      {{"--serial", "SIM\xff"}, 2,
       "kelmir-devsim: --serial SIM\xef\xbf\xbd can't be a device string: byte 0xff at offset 3 is "
       "not UTF-8, the only form a device's strings take\n"},
      {{"--config", description.string()}, 1,
       "kelmir-devsim: the description's device name can't be a device string: U+2028 at offset 6" +
           ends},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    // touch would create the marker, so its absence shows the command never started.
    arguments.insert(arguments.end(), {"--", "touch", marker.string()});
    const HarnessRun run = Harness(arguments);
    EXPECT_EQ(run.status, c.status) << c.options.back();
    EXPECT_EQ(run.output, c.output);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the command ran";
  }
}

TEST(Harness, AConfigurationFileThatIsNoRegularFileEndsTheRunCleanly) {
  kelmir::test::TempDir dir;
  // There is one reason per entry of NonRegularFiles, in its order. Both the run and make-image
  // paths must end with status 1, empty stdout and exactly one "cannot read" line.
  const std::string reasons[] = {"Is a directory", "not a regular file", "not a regular file",
                                 "its length differs from the size it states"};
  const auto files = kelmir::test::NonRegularFiles(dir);
  // Guards the reasons[i] lookups below against a different number of special files.
  ASSERT_EQ(files.size(), std::size(reasons));
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (const char* command : {"run", "make-image"}) {
      std::vector<std::string> argv = {KELMIR_DEVSIM, "--config", files[i].path.string(), "--",
                                       "true"};
      if (std::string(command) == "make-image") {
        argv = {KELMIR_DEVSIM, "make-image", (dir.Path() / "out.bin").string(), "--config",
                files[i].path.string()};
      }
      const auto run = kelmir::test::RunProcess(kelmir::test::Bounded(argv));
      EXPECT_EQ(run.exitCode, 1) << files[i].name << " " << command;
      EXPECT_EQ(run.out, "") << files[i].name << " " << command;
      EXPECT_EQ(run.err, "kelmir-devsim: cannot read " + files[i].path.string() + ": " +
                             reasons[i] + "\n")
          << files[i].name << " " << command;
    }
  }
}

TEST(Harness, MakeImageWritesAnImageForTheEmbeddedConfiguration) {
  kelmir::test::TempDir dir;
  const auto path = dir.Path() / "image.bin";
  // Without --config, make-image uses the embedded configuration, whose image has the same size
  // and version offsets as the NeutralConfig image checked in firmware_image_test.
  const HarnessRun run = Harness({"make-image", path.string(), "--versions", "3-17"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string image = ReadText(path);
  ASSERT_EQ(image.size(), 0x2D000u);
  EXPECT_EQ(image[0x1FFF4], 3);
  EXPECT_EQ(image[0x2CFF5], 17);
}

}  // namespace
}  // namespace kelmir::devsim
