// kelmir-cli against the simulated bootloader: what the operator reads, what went over the wire,
// and what ended up in the flash.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/log_lines.hpp"
#include "common/text.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::string>;

// A small device: two sections of 0x200 bytes, short time-outs, version read-back on.
UpdaterConfig SmallDevice() {
  UpdaterConfig c = test::TiledConfig({0x200, 0x200});
  c.blockCount = 8;
  c.checkDeviceVersion = true;
  c.timeout = 1000;
  return c;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Lines ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliDeviceTest : public ::testing::Test {
 protected:
  CliDeviceTest() {
    config = dir.Write("small.xml", test::ConfigDocument(SmallDevice()));
    image = dir.Write("fw.bin", test::MakeImage(SmallDevice(), {4, 2}));
    flash = dir.Path() / "flash.bin";
    transcript = dir.Path() / "transcript.txt";
  }

  // Runs kelmir-cli under the simulated device, both reading the small device's description.
  test::ProcessResult Run(const Lines& devsimOptions, const Lines& cliArgs, bool small = true) {
    Lines argv = {KELMIR_DEVSIM, "--flash-out", flash.string(), "--transcript",
                  transcript.string(), "--versions", "3-17"};
    if (small) argv.insert(argv.end(), {"--config", config.string()});
    argv.insert(argv.end(), devsimOptions.begin(), devsimOptions.end());
    argv.insert(argv.end(), {"--", KELMIR_CLI});
    if (small) argv.insert(argv.end(), {"--config", config.string()});
    argv.insert(argv.end(), cliArgs.begin(), cliArgs.end());
    return test::RunProcess(argv, {{"LC_ALL", "C.UTF-8"}});
  }

  // Runs a shell script under the simulated device: $1 is kelmir-cli, $2 the small device's
  // description, $3 the image, $4 the test's directory.
  test::ProcessResult RunScript(const Lines& devsimOptions, const std::string& script) {
    Lines argv = {KELMIR_DEVSIM, "--flash-out", flash.string(), "--transcript",
                  transcript.string(), "--versions", "3-17", "--config", config.string()};
    argv.insert(argv.end(), devsimOptions.begin(), devsimOptions.end());
    argv.insert(argv.end(), {"--", "/bin/sh", "-c", script, "sh", KELMIR_CLI, config.string(),
                             image.string(), dir.Path().string()});
    return test::RunProcess(argv, {{"LC_ALL", "C.UTF-8"}});
  }

  // The host's reports, as their command codes in order.
  std::string SentCodes() const {
    std::string codes;
    for (const std::string& line : ReadLines(transcript)) {
      if (line.starts_with("H ")) codes += line.substr(8, 2) + " ";
    }
    return codes;
  }

  test::TempDir dir;
  std::filesystem::path config, image, flash, transcript;
};

TEST_F(CliDeviceTest, FullUpdateOfTheShippedLayout) {
  const auto shipped = dir.Write("big.bin", test::MakeImage(test::NeutralConfig(), {5, 6}));
  const auto r = Run({}, {"update", shipped.string()}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.OutLines(), (Lines{"Open big.bin", "Verify bin file", "Bin verify passed",
                                 "Current Device Version: FW 3-17", "Update complete"}));
  EXPECT_EQ(r.ErrLines(), Lines{"Update complete"});
  EXPECT_EQ(ReadBytes(flash), ReadBytes(shipped));
}

TEST_F(CliDeviceTest, UpdateWithVersionReadBack) {
  // Once the image is whole the device answers with its versions, before the end command.
  const auto r = Run({}, {"update", image.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.OutLines(),
            (Lines{"Open fw.bin", "Verify bin file", "Bin verify passed",
                   "Current Device Version: FW 3-17", "New Device Version: FW 4-2",
                   "Update complete, new version is FW 4-2"}));
  EXPECT_EQ(ReadBytes(flash), ReadBytes(image));
}

TEST_F(CliDeviceTest, ListAndConnect) {
  const auto list = Run({}, {"list"});
  EXPECT_EQ(list.exitCode, 0);
  ASSERT_EQ(list.OutLines().size(), 1u);
  EXPECT_NE(list.out.find("\t1209:0001\t"), std::string::npos);

  const auto connect = Run({}, {"connect"});
  EXPECT_EQ(connect.exitCode, 0);
  EXPECT_EQ(connect.OutLines(), Lines{"Current Device Version: FW 3-17"});
}

TEST_F(CliDeviceTest, NoDevice) {
  for (const Lines& devsim : {Lines{"--absent"}, Lines{"--pid", "0x0002"}, Lines{"--vid", "0x0"}}) {
    const auto connect = Run(devsim, {"connect"});
    EXPECT_EQ(connect.exitCode, 1);
    EXPECT_EQ(connect.OutLines(), Lines{"Can't find device"});
    // The box's line, then what to do.
    EXPECT_EQ(connect.ErrLines(),
              (Lines{"Can't find device, Please connect device!",
                     "No device in upgrade mode was found. Nothing was written to the device. "
                     "Start it in upgrade mode, holding its mode key as the instructions say, "
                     "then connect again."}));
    const auto list = Run(devsim, {"list"});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(list.ErrLines(), Lines{"no matching device"});
  }
}

TEST_F(CliDeviceTest, AnImageThatFailsVerificationNeverReachesTheDevice) {
  auto bytes = ReadBytes(image);
  bytes[0x10] ^= 0xFF;
  const auto bad = dir.Write("bad.bin", bytes);
  const auto r = Run({}, {"update", bad.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.OutLines().back().starts_with("Error : Section 0 Checksum error"));
  EXPECT_EQ(SentCodes(), "");
}

// Each fault, the lines it gives, and what was sent: a failure ending sends nothing more.
TEST_F(CliDeviceTest, Faults) {
  struct Case {
    Lines faults;
    Lines tail;  // the last lines of standard output
    int exitCode;
    std::string sentTail;  // the last command codes sent
  };
  const std::string three = "c4 c4 c4 ";
  const Case cases[] = {
      {{"start:refuse"},
       {"Can't enter into upgrade mode(360)", "Can't enter into upgrade mode(360)",
        "Can't enter into upgrade mode(360)", "Device is not in upgrade mode(411)"},
       1, three},
      {{"start:silent"},
       {"Read start code reply fail(349)", "Read start code reply fail(349)",
        "Read start code reply fail(349)", "Device is not in upgrade mode(411)"},
       1, three},
      {{"start:garbage"},
       {"Unknow reply code(367)", "Unknow reply code(367)", "Unknow reply code(367)",
        "Device is not in upgrade mode(411)"},
       1, three},
      {{"erase:refuse"},
       {"Can't erase mcu(1075)", "Can't erase mcu(1075)", "Can't erase mcu(1075)",
        "Device Erase Flash Error(1113)"},
       1, "c4 c1 c1 c1 "},
      {{"erase:nonzero"},
       {"Unknow reply code(1082)", "Unknow reply code(1082)", "Unknow reply code(1082)",
        "Device Erase Flash Error(1113)"},
       1, "c4 c1 c1 c1 "},
      {{"data:garbage:10"},
       {"Unknow reply code(1221)", "Unknow reply code(1221)", "Unknow reply code(1221)",
        "Device Download Data Error(1252)"},
       1, "c2 c2 c2 "},
      {{"start:refuse:2"},
       {"Can't get version(1312)", "Can't get version(1312)", "Can't get version(1312)",
        "Write get version code fail(1363)"},
       1, "c2 c4 c4 c4 "},
      {{"end:silent"},
       {"Read end code reply fail(1404)", "Read end code reply fail(1404)",
        "Read end code reply fail(1404)", "Write end code fail(1453)"},
       1, "c4 c3 c3 c3 "},
      {{"data:unplug:20"},
       {"Write data fail(1189)", "Write data fail(1189)", "Write data fail(1189)",
        "Device Download Data Error(1252)"},
       1, "c2 "},
      {{"data:refuse:5:1", "data:silent:9:1"},
       {"Can't write data(1214)", "Read data reply fail(1203)", "New Device Version: FW 4-2",
        "Update complete, new version is FW 4-2"},
       0, "c2 c4 c3 "},
      // Processed, answered after the wait: the retry is accepted as a repeat, and the stale
      // reply must not answer the next report.
      {{"data:late:5:1", "--late-ms", "1500"},
       {"Read data reply fail(1203)", "New Device Version: FW 4-2",
        "Update complete, new version is FW 4-2"},
       0, "c2 c4 c3 "},
  };
  for (const Case& c : cases) {
    Lines devsim;
    for (const std::string& f : c.faults) {
      if (f.starts_with("--") || std::isdigit(static_cast<unsigned char>(f[0]))) {
        devsim.push_back(f);
      } else {
        devsim.insert(devsim.end(), {"--fault", f});
      }
    }
    const auto r = Run(devsim, {"update", image.string()});
    const std::string name = c.faults.front();
    EXPECT_EQ(r.exitCode, c.exitCode) << name << "\n" << r.out << r.err;
    const Lines out = r.OutLines();
    ASSERT_GE(out.size(), c.tail.size()) << name;
    EXPECT_EQ(Lines(out.end() - static_cast<long>(c.tail.size()), out.end()), c.tail)
        << name << "\n" << r.out;
    // The message is the ending line; after a failure, the advice follows it.
    const Lines err = r.ErrLines();
    ASSERT_EQ(err.size(), c.exitCode == 0 ? 1u : 2u) << name << "\n" << r.err;
    EXPECT_EQ(err.front(), c.tail.back()) << name;
    const std::string sent = SentCodes();
    EXPECT_TRUE(sent.ends_with(c.sentTail)) << name << ": " << sent.substr(sent.size() - 40);
    if (c.exitCode == 0) {
      EXPECT_EQ(ReadBytes(flash), ReadBytes(image)) << name;
    }
  }
}

// Started with standard streams closed, the updater must not hand their descriptors to the
// history, the lock or the device: only reports reach the device, and the update completes. A
// closed output still fails the run as output that could not be written.
TEST_F(CliDeviceTest, ClosedStandardStreamsNeverReachTheDevice) {
  for (int closed = 1; closed < 8; ++closed) {
    std::string redirections;
    for (int fd = 0; fd <= 2; ++fd) {
      if ((closed & (1 << fd)) != 0) redirections += " " + std::to_string(fd) + ">&-";
    }
    SCOPED_TRACE(redirections);
    std::filesystem::remove(transcript);
    const auto r = RunScript({}, "exec \"$1\" --config \"$2\" update \"$3\"" + redirections);
    const bool outputClosed = (closed & 0b110) != 0;
    EXPECT_EQ(r.exitCode, outputClosed ? 1 : 0) << r.out << r.err;
    if ((closed & 0b100) == 0 && outputClosed) {
      EXPECT_EQ(r.ErrLines().back(), "kelmir-cli: output lost: Bad file descriptor");
    }
    EXPECT_EQ(ReadBytes(flash), ReadBytes(image));
    const Lines reports = ReadLines(transcript);
    EXPECT_GT(reports.size(), 64u);
    for (const std::string& line : reports) {
      ASSERT_TRUE(line.size() == 68 && (line.starts_with("H ") || line.starts_with("D ")) &&
                  line.find_first_not_of("0123456789abcdef", 2) == std::string::npos)
          << line;
    }
  }
}

// A device another process holds was found: the line says so and names its node, then what to
// do, naming the program and the node again; the log cuts the advice to its width.
Lines InUseBox() {
  return {"Found device /dev/hidraw0, but it is in use",
          "Another " + WideToUtf8(SmallDevice().deviceName) +
              " Updater window or kelmir-cli command is using the device /dev/hidraw0: close "
              "it, then connect again."};
}
Lines InUseLog() {
  const Lines box = InUseBox();
  Lines log = {box[0]};
  for (const std::wstring& line : LogLines(Utf8ToWide(box[1]))) log.push_back(WideToUtf8(line));
  return log;
}

// While another process holds the device node's lock, an updater fails at Connect, says what to
// do, and sends nothing.
TEST_F(CliDeviceTest, ALockedDeviceIsNeverTouched) {
  const Lines failure = InUseLog();
  struct Case {
    std::string command;
    Lines before;  // lines before Connect's
  };
  for (const Case& c : {Case{"connect", {}},
                        Case{"update \"$3\"", {"Open fw.bin", "Verify bin file", "Bin verify passed"}}}) {
    const auto r = RunScript(
        {}, "exec /usr/bin/flock --nonblock --close /dev/hidraw0 \"$1\" --config \"$2\" " +
                c.command);
    EXPECT_EQ(r.exitCode, 1) << c.command << "\n" << r.out << r.err;
    Lines expected = c.before;
    expected.insert(expected.end(), failure.begin(), failure.end());
    EXPECT_EQ(r.OutLines(), expected) << c.command;
    // The box's text: its line, then what to do, as the log says it.
    EXPECT_EQ(r.ErrLines(), InUseBox()) << c.command;
    EXPECT_EQ(SentCodes(), "") << c.command;
  }
}

// A second update started during an update fails at Connect; the first completes undisturbed.
// The first is stopped while the second runs, so it still holds the device however slow the
// machine is.
TEST_F(CliDeviceTest, ASecondUpdateDuringAnUpdateFailsAtConnect) {
  ASSERT_EQ(Run({}, {"update", image.string()}).exitCode, 0);
  const std::string alone = ReadFile(transcript);

  const auto r = RunScript({"--latency-ms", "20"}, R"(
    "$1" --config "$2" update "$3" >"$4/first.out" 2>"$4/first.err" &
    first=$!
    tries=0
    until grep -q "Current Device Version" "$4/first.out"; do
      tries=$((tries + 1))
      if [ $tries -gt 6000 ]; then echo "the first update never connected" >&2; exit 90; fi
      sleep 0.01
    done
    kill -STOP $first
    "$1" --config "$2" update "$3" >"$4/second.out" 2>"$4/second.err"
    echo $? >"$4/second.status"
    kill -CONT $first
    wait $first
  )");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err << ReadFile(dir.Path() / "first.out");
  EXPECT_EQ(ReadLines(dir.Path() / "first.out").back(), "Update complete, new version is FW 4-2");
  EXPECT_EQ(ReadLines(dir.Path() / "second.status"), Lines{"1"});
  Lines second = {"Open fw.bin", "Verify bin file", "Bin verify passed"};
  for (const std::string& line : InUseLog()) second.push_back(line);
  EXPECT_EQ(ReadLines(dir.Path() / "second.out"), second);
  EXPECT_EQ(ReadLines(dir.Path() / "second.err"), InUseBox());
  // Exactly the reports of one update alone went over the wire.
  EXPECT_EQ(ReadFile(transcript), alone);
  EXPECT_EQ(ReadBytes(flash), ReadBytes(image));
}

}  // namespace
}  // namespace kelmir
