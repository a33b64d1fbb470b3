// The jig position and boards already current, under simulated devices: --port picks the device
// in one socket, and results, records and listings carry its port; --skip-current leaves a board
// at the image's versions unwritten.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::string>;
using Json = nlohmann::json;

// Both the simulator's configuration and the image are built from this device, so they always
// agree: two sections of 0x800 bytes, eight blocks, checkDeviceVersion off and a 1000 ms time-out.
UpdaterConfig SmallDevice() {
  UpdaterConfig c = test::TiledConfig({0x800, 0x800});
  c.blockCount = 8;
  c.checkDeviceVersion = false;
  c.timeout = 1000;
  return c;
}

// Devices are counted from 1, while their nodes count from 0 and their ports from 1, so device 2
// is /dev/hidraw1 at port 1-2.
std::string Node(int i) { return "/dev/hidraw" + std::to_string(i - 1); }
std::string Port(int i) { return "1-" + std::to_string(i); }

// Every output line must be JSON, since parse throws on anything else. Lines with no "event" key
// are always kept, so Records passes "" to get just those lines.
std::vector<Json> Events(const std::string& out, const std::string& kind) {
  std::vector<Json> found;
  for (const std::string& line : test::SplitLines(out)) {
    const Json e = Json::parse(line);
    if (!e.contains("event") || e["event"] == kind) found.push_back(e);
  }
  return found;
}

class JigPosition : public ::testing::Test {
 protected:
  // kelmir-cli under `devices` simulated devices at these versions; "IMAGE" stands for the image.
  test::ProcessResult Run(int devices, const std::string& versions, const Lines& devsimOptions,
                          Lines cliArgs) {
    // Every "IMAGE" argument becomes the image's path, so callers can write argument lists without
    // knowing the temporary directory.
    std::replace(cliArgs.begin(), cliArgs.end(), std::string("IMAGE"), image.string());
    // Remembered so that Received knows whether the simulator wrote one transcript or one per
    // device.
    devices_ = devices;
    Lines argv = {KELMIR_DEVSIM, "--config", config.string(), "--versions", versions,
                  "--devices", std::to_string(devices), "--transcript",
                  (dir.Path() / "transcript.txt").string()};
    argv.insert(argv.end(), devsimOptions.begin(), devsimOptions.end());
    argv.insert(argv.end(), {"--", KELMIR_CLI, "--config", config.string()});
    argv.insert(argv.end(), cliArgs.begin(), cliArgs.end());
    // The shared Options put the CLI's state under the test's directory, where Records later reads
    // it back.
    return test::RunProcessWith(argv, Options());
  }
  // The records `history --json` reads back, with these options.
  std::vector<Json> Records(const Lines& options) {
    Lines argv = {KELMIR_CLI, "--json", "history"};
    argv.insert(argv.end(), options.begin(), options.end());
    // Runs the CLI alone, with no simulator, and reads the same state directory the updates wrote
    // to.
    const auto r = test::RunProcessWith(argv, Options());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Events(r.out, "");
  }
  test::RunOptions Options() const {
    test::RunOptions options;
    options.env = {{"LC_ALL", "C.UTF-8"}, {"XDG_STATE_HOME", (dir.Path() / "state").string()}};
    return options;
  }
  // The command codes device i received, in order ("c4 c1 c2 ...").
  std::string Received(int i) const {
    // With two devices, device 2's transcript is "transcript-2.txt"; with one, it is
    // "transcript.txt". A file that was never written does not open, so Received returns "".
    const std::string number = devices_ > 1 ? "-" + std::to_string(i) : "";
    std::ifstream in(dir.Path() / ("transcript" + number + ".txt"));
    std::string codes;
    for (std::string line; std::getline(in, line);) {
      // The code byte sits at hex offset 6 of the report, after the two characters of "H ", hence
      // offset 8.
      if (line.starts_with("H ")) codes += line.substr(8, 2) + " ";
    }
    return codes;
  }

  test::TempDir dir;
  std::filesystem::path config = dir.Write("small.xml", test::ConfigDocument(SmallDevice()));
  std::filesystem::path image = dir.Write("fw.bin", test::MakeImage(SmallDevice(), {4, 2}));
  int devices_ = 1;
};

TEST_F(JigPosition, PortSelectsTheDeviceInThatSocketAndTravelsWithItsResult) {
  const auto listed = Run(2, "3-17", {}, {"--json", "list"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const auto devices = Events(listed.out, "device");
  ASSERT_EQ(devices.size(), 2u) << listed.out;
  EXPECT_EQ(devices[0]["port"], Port(1));
  EXPECT_EQ(devices[1]["port"], Port(2));

  // Port 2 is updated first, so a selection that only ever takes the first listed device fails
  // here. Records gather in the shared state, so the filter by port must still find exactly one
  // record.
  for (const int i : {2, 1}) {
    const auto r = Run(2, "3-17", {}, {"--json", "--port", Port(i), "update", "IMAGE"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto results = Events(r.out, "result");
    ASSERT_EQ(results.size(), 1u) << r.out;
    EXPECT_EQ(results[0]["device"], Node(i));
    EXPECT_EQ(results[0]["port"], Port(i));
    EXPECT_EQ(results[0]["versions"]["image"], "4-2");
    EXPECT_NE(Received(i).find("c1 "), std::string::npos) << "device " << i << " was not erased";
    // With i at 1 or 2, 3 - i is the other socket.
    EXPECT_EQ(Received(3 - i), "") << "the device in the other socket was sent something";
    const auto records = Records({"--port", Port(i)});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["device"]["port"], Port(i));
    EXPECT_EQ(records[0]["device"]["path"], Node(i));
    EXPECT_EQ(records[0]["versions"]["image"], "4-2");
  }
  // No device sits at port 1-9, so the run must fail and say so on standard output.
  const auto none = Run(2, "3-17", {}, {"--port", "1-9", "update", "IMAGE"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.out.find("No device matches --port 1-9"), std::string::npos) << none.out;
}

// A board that restarts after its update comes back in the same socket, with the same port.
TEST_F(JigPosition, AReplugKeepsThePort) {
  // The update's output goes to /dev/null, so r.out holds only the listing's JSON lines, each of
  // which Events parses. The listing starts one second after the update has ended.
  const std::string cli = std::string(KELMIR_CLI) + " --config " + config.string();
  const Lines argv = {KELMIR_DEVSIM, "--config", config.string(), "--fault", "end:leave:1:1",
                      "--replug-after", "300", "--", "/bin/sh", "-c",
                      cli + " update " + image.string() + " >/dev/null && sleep 1 && " + cli +
                          " --json list"};
  const auto r = test::RunProcessWith(argv, Options());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto devices = Events(r.out, "device");
  ASSERT_EQ(devices.size(), 1u) << r.out;
  EXPECT_EQ(devices[0]["port"], Port(1));
  const auto records = Records({"--port", Port(1)});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["outcome"], "succeeded");
}

// The image is built at versions {4, 2}. The third case matches it in the first section and
// differs only in the second.
TEST_F(JigPosition, SkipCurrentLeavesOnlyABoardAtTheImagesVersionsAlone) {
  struct Case {
    const char* name;
    const char* versions;  // the device's, before
    bool skipped;
  };
  const Case cases[] = {
      {"at the image's versions", "4-2", true},
      {"at other versions", "3-17", false},
      {"different in one section only", "4-17", false},
  };
  for (const Case& c : cases) {
    // Each case starts with no history, so its single record must be its own.
    std::filesystem::remove_all(dir.Path() / "state");
    const auto r = Run(1, c.versions, {}, {"--json", "--skip-current", "update", "IMAGE"});
    EXPECT_EQ(r.exitCode, 0) << c.name << r.out << r.err;
    const auto results = Events(r.out, "result");
    ASSERT_EQ(results.size(), 1u) << c.name << r.out;
    EXPECT_EQ(results[0]["ok"], true) << c.name;
    EXPECT_EQ(results[0]["skipped"], c.skipped) << c.name;
    EXPECT_EQ(results[0]["versions"]["before"], c.versions) << c.name;
    EXPECT_EQ(results[0]["versions"]["image"], "4-2") << c.name;
    // Skipped: the start command alone; otherwise erased, written and ended.
    EXPECT_EQ(Received(1) == "c4 ", c.skipped) << c.name << ": " << Received(1).substr(0, 30);
    EXPECT_EQ(r.out.find("Skipped: the device already has the image's version FW 4-2; nothing "
                         "was written") != std::string::npos,
              c.skipped)
        << c.name << r.out;
    const auto records = Records({});
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0]["skipped"], c.skipped) << c.name;
    EXPECT_EQ(records[0]["outcome"], "succeeded") << c.name;
  }
  // Without the option a current board is updated as before.
  const auto plain = Run(1, "4-2", {}, {"update", "IMAGE"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(Received(1).find("c1 "), std::string::npos);
}

}  // namespace
}  // namespace kelmir
