// kelmir-cli with several simulated devices: choosing one and refusing to guess, waiting for one
// to appear, updating all at once while one of them fails, and a station run until interrupted.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "image/image_hash.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Two sections of 0x800 bytes: 256 data reports, enough for an unplug at the 200th and still
// quick. Version read-back off, short time-outs.
UpdaterConfig SmallDevice() {
  UpdaterConfig c = test::TiledConfig({0x800, 0x800});
  c.blockCount = 8;
  c.checkDeviceVersion = false;
  c.timeout = 1000;
  return c;
}

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Lines ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

Lines Joined(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Simulated device i (from 1): its node, its USB port, and the line `list` prints for it.
std::string Node(int i) { return "/dev/hidraw" + std::to_string(i - 1); }
std::string Port(int i) { return "1-" + std::to_string(i); }
std::string Listed(int i) {
  return Node(i) + "\t1209:0001\tSIM000" + std::to_string(i) + "\tKelmir\tOrvane Bootloader\t" +
         Port(i);
}
// The lines that start with a device's node, without it.
Lines OwnLines(const Lines& lines, int device) {
  Lines own;
  for (const std::string& line : lines) {
    if (line.starts_with(Node(device) + ": ")) own.push_back(line.substr(Node(device).size() + 2));
  }
  return own;
}

std::string Summary(int i, const std::string& outcome) {
  return Node(i) + "\tSIM000" + std::to_string(i) + "\t" + Port(i) + "\t" + outcome;
}
// Device i's lines among those of several devices.
Lines Prefixed(int i, const Lines& lines) {
  Lines out;
  for (const std::string& line : lines) out.push_back(Node(i) + ": " + line);
  return out;
}

const Lines kVerified = {"Open fw.bin", "Verify bin file", "Bin verify passed"};
const Lines kConnected = {"Current Device Version: FW 3-17"};
const Lines kUpdated = {"Current Device Version: FW 3-17", "Update complete"};
const Lines kUnplugged = {"Current Device Version: FW 3-17", "Write data fail(1189)",
                          "Write data fail(1189)", "Write data fail(1189)",
                          "Device Download Data Error(1252)"};
const std::string kNotFound = "Can't find device";
const std::string kConnectDevice = "Can't find device, Please connect device!";
// A Connect that found no device: what it means and what to do.
const std::string kAbsentAdvice =
    "No device in upgrade mode was found. Nothing was written to the device. Start it in upgrade "
    "mode, holding its mode key as the instructions say, then connect again.";
const std::string kWaiting = "Waiting for device\u2026";
const Lines kThreeCandidates = {
    Listed(1), Listed(2), Listed(3),
    "3 devices match: choose one with --device PATH, --serial TEXT or --port PATH, or update them "
    "all with update --all"};

class ManyDevices : public ::testing::Test {
 protected:
  // kelmir-cli under `devices` simulated devices (0: none ever appears), both reading the small
  // description; "IMAGE" in the arguments stands for the test's image.
  // Past `limit` the run is stopped as stuck.
  test::ProcessResult Run(int devices, const Lines& devsimOptions, Lines cliArgs,
                          std::chrono::seconds limit = std::chrono::seconds(90)) {
    std::replace(cliArgs.begin(), cliArgs.end(), std::string("IMAGE"), image.string());
    Lines argv = Harness(devices, devsimOptions);
    argv.insert(argv.end(), {cli, "--config", config.string()});
    argv.insert(argv.end(), cliArgs.begin(), cliArgs.end());
    test::RunOptions options;
    options.env = {{"LC_ALL", "C.UTF-8"}};
    options.limit = limit;
    return test::RunProcessWith(argv, options);
  }

  // kelmir-devsim's options and "--"; COMMAND follows.
  Lines Harness(int devices, const Lines& devsimOptions) {
    devices_ = devices;
    Lines argv = {KELMIR_DEVSIM, "--config", config.string(), "--versions", "3-17",
                  "--flash-out", (dir.Path() / "flash.bin").string(), "--transcript",
                  (dir.Path() / "transcript.txt").string()};
    if (devices == 0) {
      argv.push_back("--absent");
    } else {
      argv.insert(argv.end(), {"--devices", std::to_string(devices)});
    }
    argv.insert(argv.end(), devsimOptions.begin(), devsimOptions.end());
    argv.push_back("--");
    return argv;
  }

  // Device i's evidence file: "flash.bin" alone, "flash-2.bin" among several.
  std::filesystem::path Evidence(const std::string& stem, const std::string& extension,
                                 int i) const {
    const std::string number = devices_ > 1 ? "-" + std::to_string(i) : "";
    return dir.Path() / (stem + number + extension);
  }
  Bytes Flash(int i) const { return ReadBytes(Evidence("flash", ".bin", i)); }

  // The command codes device i received, in order ("c4 c1 c2 ...").
  std::string Received(int i) const {
    std::string codes;
    for (const std::string& line : ReadLines(Evidence("transcript", ".txt", i))) {
      if (line.starts_with("H ")) codes += line.substr(8, 2) + " ";
    }
    return codes;
  }
  int Erases(int i) const {
    const std::string codes = Received(i);
    int n = 0;
    for (std::size_t at = 0; at < codes.size(); at += 3) n += codes.compare(at, 3, "c1 ") == 0;
    return n;
  }

  // kelmir-cli's listing shows SIM0009 at device 1's node: that device left, and device 1 took
  // its node before the tool opened it.
  void UseStaleListing() {
    const auto wrapper = dir.Write("stale-cli", std::string("#!/bin/sh\n"
        "export LD_PRELOAD=\"${LD_PRELOAD:+$LD_PRELOAD:}" KELMIR_STALE_LISTING "\"\n"
        "export KELMIR_STALE_PATH=" + Node(1) + " KELMIR_STALE_SERIAL=SIM0009\n"
        "exec " KELMIR_CLI " \"$@\"\n"));
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    cli = wrapper.string();
  }

  test::TempDir dir;
  std::string cli = KELMIR_CLI;
  std::filesystem::path config = dir.Write("small.xml", test::ConfigDocument(SmallDevice()));
  std::filesystem::path image = dir.Write("fw.bin", test::MakeImage(SmallDevice(), {4, 2}));
  int devices_ = 1;
};

TEST_F(ManyDevices, ListPrintsOneTabSeparatedLinePerDevice) {
  const auto three = Run(3, {}, {"list"});
  EXPECT_EQ(three.exitCode, 0) << three.err;
  EXPECT_EQ(three.OutLines(), (Lines{Listed(1), Listed(2), Listed(3)}));
  EXPECT_EQ(three.err, "");

  const auto none = Run(0, {}, {"list"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.ErrLines(), Lines{"no matching device"});
}

// One run of connect or update against some simulated devices, and the one device it may talk to.
struct ChoiceCase {
  const char* name;
  int devices;  // 0: none ever appears
  Lines devsimOptions;
  Lines args;
  int exitCode;
  Lines out;
  Lines err;
  int talkedTo;  // the only device that received reports (0: none did)
  bool flashed;  // that device's flash equals the image
  std::chrono::seconds limit{90};  // the run is stuck past this
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class Choosing : public ManyDevices, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(Choosing, OnlyTheChosenDeviceHearsAnything) {
  const ChoiceCase& c = GetParam();
  const auto r = Run(c.devices, c.devsimOptions, c.args, c.limit);
  EXPECT_FALSE(r.timedOut) << c.name << ": still running after " << c.limit.count() << " s";
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_EQ(r.OutLines(), c.out);
  EXPECT_EQ(r.ErrLines(), c.err);
  for (int i = 1; i <= c.devices; ++i) {
    EXPECT_EQ(Received(i).empty(), i != c.talkedTo) << "device " << i << ": " << Received(i);
  }
  if (c.flashed) {
    EXPECT_EQ(Flash(c.talkedTo), ReadBytes(image));
  }
}

Lines NoMatch(const std::string& selection) { return {kNotFound, "No device matches " + selection}; }

INSTANTIATE_TEST_SUITE_P(
    Selection, Choosing,
    testing::Values(
        ChoiceCase{"none", 0, {}, {"connect"}, 1, {kNotFound}, {kConnectDevice, kAbsentAdvice}, 0, false},
        ChoiceCase{"none_serial", 0, {}, {"connect", "--serial", "SIM0001"}, 1,
                   NoMatch("--serial SIM0001"), {kConnectDevice, kAbsentAdvice}, 0, false},
        ChoiceCase{"none_device", 0, {}, {"--device", "/dev/hidraw0", "connect"}, 1,
                   NoMatch("--device /dev/hidraw0"), {kConnectDevice, kAbsentAdvice}, 0, false},
        ChoiceCase{"one", 1, {}, {"connect"}, 0, kConnected, {}, 1, false},
        ChoiceCase{"one_serial", 1, {}, {"--serial", "SIM0001", "connect"}, 0, kConnected, {}, 1,
                   false},
        ChoiceCase{"one_device", 1, {}, {"connect", "--device", "/dev/hidraw0"}, 0, kConnected,
                   {}, 1, false},
        ChoiceCase{"one_other_serial", 1, {}, {"connect", "--serial", "SIM0002"}, 1,
                   NoMatch("--serial SIM0002"), {kConnectDevice, kAbsentAdvice}, 0, false},
        ChoiceCase{"one_other_device", 1, {}, {"--device", "/dev/hidraw1", "connect"}, 1,
                   NoMatch("--device /dev/hidraw1"), {kConnectDevice, kAbsentAdvice}, 0, false},
        ChoiceCase{"three", 3, {}, {"connect"}, 1, {}, kThreeCandidates, 0, false},
        ChoiceCase{"three_serial", 3, {}, {"connect", "--serial", "SIM0002"}, 0, kConnected, {},
                   2, false},
        ChoiceCase{"three_device", 3, {}, {"--device", "/dev/hidraw2", "connect"}, 0,
                   kConnected, {}, 3, false},
        ChoiceCase{"three_device_and_serial", 3, {},
                   {"--device", "/dev/hidraw0", "connect", "--serial", "SIM0001"}, 0, kConnected,
                   {}, 1, false},
        // Both must hold: a path and a serial of two different devices take neither.
        ChoiceCase{"three_device_and_other_serial", 3, {},
                   {"connect", "--device", "/dev/hidraw0", "--serial", "SIM0002"}, 1,
                   NoMatch("--device /dev/hidraw0 --serial SIM0002"), {kConnectDevice, kAbsentAdvice}, 0,
                   false},
        ChoiceCase{"three_other_serial", 3, {}, {"connect", "--serial", "SIM0004"}, 1,
                   NoMatch("--serial SIM0004"), {kConnectDevice, kAbsentAdvice}, 0, false},
        ChoiceCase{"three_update", 3, {}, {"update", "IMAGE"}, 1, kVerified, kThreeCandidates, 0,
                   false},
        ChoiceCase{"three_update_serial", 3, {}, {"update", "IMAGE", "--serial", "SIM0003"}, 0,
                   Joined(kVerified, kUpdated), {"Update complete"}, 3, true},
        ChoiceCase{"three_update_other_device", 3, {}, {"--device", "/dev/hidraw3", "update",
                   "IMAGE"}, 1, Joined(kVerified, NoMatch("--device /dev/hidraw3")),
                   {kConnectDevice, kAbsentAdvice}, 0, false},
        ChoiceCase{"three_update_all_other_serial", 3, {},
                   {"update", "--all", "IMAGE", "--serial", "SIM0004"}, 1,
                   Joined(kVerified, NoMatch("--serial SIM0004")), {kConnectDevice, kAbsentAdvice},
                   0, false},
        ChoiceCase{"none_update_all", 0, {}, {"update", "--all", "IMAGE"}, 1,
                   Joined(kVerified, {kNotFound}), {kConnectDevice, kAbsentAdvice}, 0, false}),
    [](const testing::TestParamInfo<ChoiceCase>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Waiting, Choosing,
    testing::Values(
        ChoiceCase{"connect", 1, {"--appear-after", "500"}, {"connect", "--wait"}, 0, kConnected,
                   {kWaiting}, 1, false},
        // The device present from the start is not the one selected.
        ChoiceCase{"selected", 2, {"--appear-after", "0,500"},
                   {"--wait", "--serial", "SIM0002", "connect"}, 0, kConnected, {kWaiting}, 2,
                   false},
        // --wait takes no separate argument: the image that follows stays the image.
        ChoiceCase{"update", 1, {"--appear-after", "500"}, {"update", "--wait", "IMAGE"}, 0,
                   Joined(kVerified, kUpdated), {kWaiting, "Update complete"}, 1, true},
        ChoiceCase{"update_all", 1, {"--appear-after", "500"}, {"update", "--all", "--wait",
                   "IMAGE"}, 0, Joined(kVerified, Joined(Prefixed(1, kUpdated),
                                                        {Summary(1, "updated")})),
                   {kWaiting, Node(1) + ": Update complete"}, 1, true},
        // No udev event tells of the arrival: the wait enumerates again at least every 200 ms,
        // not only once its 60 s are over.
        ChoiceCase{"rescan_without_udev_events", 1, {"--appear-after", "1500", "--no-uevents"},
                   {"connect", "--wait=60"}, 0, kConnected, {kWaiting}, 1, false,
                   std::chrono::seconds(20)},
        ChoiceCase{"limit", 0, {}, {"connect", "--wait=1"}, 1, {kNotFound},
                   {kWaiting, kConnectDevice, kAbsentAdvice}, 0, false},
        ChoiceCase{"limit_update_all", 0, {}, {"update", "--all", "--wait=0.5", "IMAGE"}, 1,
                   Joined(kVerified, {kNotFound}), {kWaiting, kConnectDevice, kAbsentAdvice}, 0,
                   false},
        // Fractions of a second count: read as 0 it would wait without limit.
        ChoiceCase{"limit_selected", 3, {}, {"--wait=0.5", "--serial", "SIM0009", "connect"}, 1,
                   NoMatch("--serial SIM0009"), {kWaiting, kConnectDevice, kAbsentAdvice}, 0, false}),
    [](const testing::TestParamInfo<ChoiceCase>& p) { return std::string(p.param.name); });

// update --all: one worker per device, each device's faults kept to itself.
struct AllCase {
  const char* name;
  Lines devsimOptions;
  Lines selection;
  int exitCode;
  std::map<int, Lines> logs;        // each updated device's lines, without its path
  std::map<int, std::string> ends;  // each updated device's summary: "updated" or its failure
};

void PrintTo(const AllCase& c, std::ostream* os) { *os << c.name; }

class UpdateAll : public ManyDevices, public ::testing::WithParamInterface<AllCase> {};

TEST_P(UpdateAll, EveryDeviceEndsOnItsOwn) {
  const AllCase& c = GetParam();
  Lines args = {"update", "--all", "IMAGE"};
  args.insert(args.end(), c.selection.begin(), c.selection.end());
  const auto r = Run(3, c.devsimOptions, args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;

  Lines out = r.OutLines();
  ASSERT_GE(out.size(), kVerified.size() + c.ends.size()) << r.out;
  EXPECT_EQ(Lines(out.begin(), out.begin() + 3), kVerified);
  Lines summary;
  for (const auto& [i, end] : c.ends) summary.push_back(Summary(i, end));
  EXPECT_EQ(Lines(out.end() - static_cast<long>(summary.size()), out.end()), summary) << r.out;

  // Between them, every line names its device; each device's lines are its own story.
  const Lines logs(out.begin() + 3, out.end() - static_cast<long>(summary.size()));
  Lines expectedLogs;
  std::size_t errLines = 0;
  for (const auto& [i, lines] : c.logs) {
    EXPECT_EQ(OwnLines(logs, i), lines) << "device " << i << "\n" << r.out;
    expectedLogs = Joined(expectedLogs, Prefixed(i, lines));
    // Its message is its last line; a failure's advice follows it.
    const Lines err = OwnLines(r.ErrLines(), i);
    const bool failed = !lines.back().starts_with("Update complete");
    ASSERT_EQ(err.size(), failed ? 2u : 1u) << "device " << i << "\n" << r.err;
    EXPECT_EQ(err.front(), lines.back()) << "device " << i;
    if (failed) {
      EXPECT_TRUE(err.back().starts_with("The device")) << err.back();
    }
    errLines += err.size();
  }
  EXPECT_EQ(Sorted(logs), Sorted(expectedLogs)) << r.out;
  EXPECT_EQ(r.ErrLines().size(), errLines) << r.err;

  for (int i = 1; i <= 3; ++i) {
    const auto end = c.ends.find(i);
    const bool updated = end != c.ends.end() && end->second == "updated";
    EXPECT_EQ(Flash(i) == ReadBytes(image), updated) << "device " << i;
    if (end == c.ends.end()) {
      EXPECT_EQ(Received(i), "") << "device " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UpdateAll,
    testing::Values(
        AllCase{"all_updated", {}, {}, 0,
                {{1, kUpdated}, {2, kUpdated}, {3, kUpdated}},
                {{1, "updated"}, {2, "updated"}, {3, "updated"}}},
        AllCase{"second_unplugged", {"--fault", "2/data:unplug:200"}, {}, 1,
                {{1, kUpdated}, {2, kUnplugged}, {3, kUpdated}},
                {{1, "updated"}, {2, "Device Download Data Error(1252)"}, {3, "updated"}}},
        // The first to fail must not stop those after it.
        AllCase{"first_refuses_erase", {"--fault", "1/erase:refuse"}, {}, 1,
                {{1,
                  {"Current Device Version: FW 3-17", "Can't erase mcu(1075)",
                   "Can't erase mcu(1075)", "Can't erase mcu(1075)",
                   "Device Erase Flash Error(1113)"}},
                 {2, kUpdated},
                 {3, kUpdated}},
                {{1, "Device Erase Flash Error(1113)"}, {2, "updated"}, {3, "updated"}}},
        AllCase{"last_silent", {"--fault", "3/start:silent"}, {}, 1,
                {{1, kUpdated},
                 {2, kUpdated},
                 {3,
                  {"Read start code reply fail(349)", "Read start code reply fail(349)",
                   "Read start code reply fail(349)", "Device is not in upgrade mode(411)"}}},
                {{1, "updated"}, {2, "updated"}, {3, "Device is not in upgrade mode(411)"}}},
        AllCase{"selected", {}, {"--serial", "SIM0002"}, 0, {{2, kUpdated}}, {{2, "updated"}}}),
    [](const testing::TestParamInfo<AllCase>& p) { return std::string(p.param.name); });

// -v applies to every device's channel: each device's failed reads are told, naming it.
TEST_F(ManyDevices, VerboseTellsTheFailedIoOfEveryDevice) {
  const auto r = Run(2, {"--fault", "1/start:silent", "--fault", "2/start:silent"},
                     {"-v", "update", "--all", "IMAGE"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  for (int i = 1; i <= 2; ++i) {
    const std::string told = "kelmir-cli: " + Node(i) + ": read timed out after ";
    EXPECT_NE(r.err.find(told), std::string::npos) << told << "\n" << r.err;
  }
}

// Between the listing and the opening, the device listed at a node left and another took its
// node: the update opens only the device it listed, so the other one is left alone.
TEST_F(ManyDevices, UpdateAllOpensOnlyTheDeviceItListed) {
  UseStaleListing();
  const auto r = Run(2, {}, {"update", "--all", "IMAGE"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const Lines out = r.OutLines();
  ASSERT_GE(out.size(), 2u) << r.out;
  EXPECT_EQ(Lines(out.end() - 2, out.end()),
            (Lines{Node(1) + "\tSIM0009\t" + Port(1) + "\tCan't find device", Summary(2, "updated")}))
      << r.out;
  EXPECT_EQ(Received(1), "") << "SIM0001 took the node of the listed SIM0009 and was updated in "
                                "its place";
  EXPECT_EQ(Flash(2), ReadBytes(image));
}

// A station run: kelmir-cli runs in the background of a shell under the simulator; the shell
// waits (bounded) until standard output holds `count` lines containing `pattern` (or, for
// kEraseSent, until device 1 has received its erase), then sends each of `signals` to kelmir-cli
// and reports how it ended.
struct StationCase {
  const char* name;
  int devices;
  Lines devsimOptions;
  std::string pattern;
  int count;
  std::string signals;
  int exitCode;  // 128 + signal when killed
  Lines results;  // sorted result lines, without the running count
  std::string lastCount;
  std::vector<int> erases;  // per device: each updated at most once while plugged in
  bool secondArrivesAfterTheSignal = false;
  bool staleListing = false;  // see UseStaleListing
  Lines versionsShown = {};  // the versions each connect read, in order; empty: not checked
};

void PrintTo(const StationCase& c, std::ostream* os) { *os << c.name; }

// A report the host wrote with the erase command (byte 3).
const std::string kEraseSent = "^H ......c1";

class Station : public ManyDevices, public ::testing::WithParamInterface<StationCase> {
 protected:
  test::ProcessResult RunStation(const StationCase& c) {
    // $1 kelmir-cli, $2 description, $3 image, $4 directory, $5 pattern, $6 count, $7 signals,
    // $8 the file the pattern is looked for in.
    // out.txt exists before the first look. The pattern shows only once kelmir-cli catches the
    // signals. It is stopped before the first signal, and whether device 2 was there yet is
    // noted: only a device that arrives after the signal is known to be left alone.
    const std::string script = R"sh(
      : >"$4/out.txt"
      # A job started with & would ignore SIGINT: give the tool the default, as a terminal does.
      env --default-signal=INT "$1" --config "$2" station "$3" >>"$4/out.txt" 2>"$4/err.txt" &
      pid=$!
      tries=0
      while [ "$(grep -c -- "$5" "$8" 2>/dev/null)" -lt "$6" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ]; then echo "never saw $6 lines with $5" >&2; break; fi
        sleep 0.1
      done
      kill -STOP $pid
      if [ -e /dev/hidraw1 ]; then echo "device 2 was present" >"$4/early.txt"; fi
      for s in $7; do kill -$s $pid; kill -CONT $pid; sleep 0.5; done
      wait $pid
    )sh";
    Lines argv = Harness(c.devices, c.devsimOptions);
    argv.insert(argv.end(), {"/bin/sh", "-c", script, "sh", cli, config.string(),
                             image.string(), dir.Path().string(), c.pattern,
                             std::to_string(c.count), c.signals, Watched(c)});
    return test::RunProcess(argv, {{"LC_ALL", "C.UTF-8"}});
  }

  // The erase is looked for in device 1's transcript: the connect line comes before the erase
  // is written, so a signal sent on it may still find the update before its erase.
  std::string Watched(const StationCase& c) const {
    if (c.pattern != kEraseSent) return (dir.Path() / "out.txt").string();
    return Evidence("transcript", ".txt", 1).string();
  }
};

const std::string kConnectLine = "Current Device Version";

TEST_P(Station, UpdatesEachDeviceOnceUntilInterrupted) {
  const StationCase& c = GetParam();
  if (c.staleListing) UseStaleListing();
  const auto r = RunStation(c);
  const Lines out = ReadLines(dir.Path() / "out.txt");
  if (c.secondArrivesAfterTheSignal) {
    ASSERT_FALSE(std::filesystem::exists(dir.Path() / "early.txt"))
        << "device 2 appeared before the interrupt was sent: the machine was too slow for this "
           "case; rerun it alone";
  }
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err << testing::PrintToString(out);
  ASSERT_GE(out.size(), 3u) << r.err;
  EXPECT_EQ(Lines(out.begin(), out.begin() + 3), kVerified);

  // Result lines: "path<TAB>serial<TAB>outcome<TAB>[updated N, failed M]", counts running.
  // Every other line names its device.
  Lines results, counts;
  for (auto line = out.begin() + 3; line != out.end(); ++line) {
    const auto tab = line->rfind("\t[updated ");
    if (tab == std::string::npos) {
      // The station ends saying how it went, whenever the signal came.
      const bool stopLine = line + 1 == out.end() && line->starts_with("Stopped: ");
      EXPECT_TRUE(line->starts_with("/dev/hidraw") || stopLine) << *line;
      continue;
    }
    results.push_back(line->substr(0, tab));
    counts.push_back(line->substr(tab + 1));
  }
  EXPECT_EQ(Sorted(results), c.results) << testing::PrintToString(out);
  for (std::size_t n = 0; n < counts.size(); ++n) {
    int updated = -1, failed = -1;
    ASSERT_EQ(std::sscanf(counts[n].c_str(), "[updated %d, failed %d]", &updated, &failed), 2);
    EXPECT_EQ(updated + failed, static_cast<int>(n + 1)) << counts[n];
  }
  EXPECT_EQ(counts.empty() ? "" : counts.back(), c.lastCount);
  int updatedCount = 0, failedCount = 0;
  ASSERT_EQ(std::sscanf(c.lastCount.c_str(), "[updated %d, failed %d]", &updatedCount, &failedCount), 2);
  // A device that arrived after the signal was seen, and is counted as not updated.
  EXPECT_EQ(out.back(), "Stopped: " + std::to_string(updatedCount) + " updated, " +
                            std::to_string(failedCount) + " failed" +
                            (c.secondArrivesAfterTheSignal ? ", 1 not updated" : ""));

  for (int i = 1; i <= c.devices; ++i) {
    EXPECT_EQ(Erases(i), c.erases[static_cast<std::size_t>(i - 1)]) << "device " << i << ": "
                                                                     << Received(i);
    const bool updated = std::count(c.results.begin(), c.results.end(), Summary(i, "updated")) >= 1;
    EXPECT_EQ(Flash(i) == ReadBytes(image), updated) << "device " << i;
  }
  if (!c.versionsShown.empty()) {
    Lines shown;
    for (const std::string& line : out) {
      if (line.find(kConnectLine) != std::string::npos) shown.push_back(line);
    }
    EXPECT_EQ(shown, c.versionsShown);
  }
}

const std::string kResult = "\\[updated";

INSTANTIATE_TEST_SUITE_P(
    Cli, Station,
    testing::Values(
        StationCase{"three_arrive",
                    3,
                    {"--appear-after", "0,400,800"},
                    kResult,
                    3,
                    "INT",
                    0,  // stopped while idle, nothing failed
                    {Summary(1, "updated"), Summary(2, "updated"), Summary(3, "updated")},
                    "[updated 3, failed 0]",
                    {1, 1, 1}},
        StationCase{"second_unplugged",
                    3,
                    {"--appear-after", "0,400,800", "--fault", "2/data:unplug:200"},
                    kResult,
                    3,
                    "TERM",
                    1,  // stopped while idle, one failed
                    {Summary(1, "updated"), Summary(2, "Device Download Data Error(1252)"),
                     Summary(3, "updated")},
                    "[updated 2, failed 1]",
                    {1, 1, 1}},
        // Interrupted while device 1 is updating (20 ms per reply: about 5 s of data): device 1
        // still finishes, device 2 arriving afterwards is left alone.
        StationCase{"interrupted_during_an_update",
                    2,
                    {"--appear-after", "0,2500", "--latency-ms", "20"},
                    kEraseSent,
                    1,
                    "INT",
                    0,
                    {Summary(1, "updated")},
                    "[updated 1, failed 0]",
                    {1, 0},
                    true},
        // The first listing shows SIM0009 at device 1's node, which device 1 has taken since:
        // device 1 is not updated in SIM0009's place, but once, as the arrival it is.
        StationCase{"node_taken_since_the_listing",
                    1,
                    {},
                    kResult,
                    2,
                    "INT",
                    1,
                    {Summary(1, "updated"), Node(1) + "\tSIM0009\t" + Port(1) + "\tCan't find device"},
                    "[updated 1, failed 1]",
                    {1},
                    false,
                    true},
        // A second interrupt stops the update between two transactions, before the end command.
        StationCase{"interrupted_twice",
                    1,
                    {"--latency-ms", "20"},
                    kEraseSent,
                    1,
                    "INT INT",
                    130,
                    {Summary(1, "Update interrupted: the device stays in upgrade mode; run the "
                                "update again to complete it")},
                    "[updated 0, failed 1]",
                    {1}},
        // Updated, the device restarts (it leaves after the end command) and is plugged in again
        // once its update has ended (3 s after the end command): a device that left and came
        // back is updated again, and shows the versions its first update wrote.
        StationCase{"updated_leaves_and_comes_back",
                    1,
                    {"--fault", "end:leave:1:1", "--replug-after", "5500"},
                    kResult,
                    2,
                    "INT",
                    0,
                    {Summary(1, "updated"), Summary(1, "updated")},
                    "[updated 2, failed 0]",
                    {2},
                    false,
                    false,
                    {Node(1) + ": Current Device Version: FW 3-17",
                     Node(1) + ": Current Device Version: FW 4-2"}},
        // Back while its update is still in its final pause: still a new arrival, updated once
        // more (the second update's end leaves it in place, so it is not updated a third time).
        StationCase{"back_100ms_after_its_end",
                    1,
                    {"--fault", "end:leave:1:1", "--replug-after", "100"},
                    kResult,
                    2,
                    "INT",
                    0,
                    {Summary(1, "updated"), Summary(1, "updated")},
                    "[updated 2, failed 0]",
                    {2}},
        StationCase{"back_1s_after_its_end",
                    1,
                    {"--fault", "end:leave:1:1", "--replug-after", "1000"},
                    kResult,
                    2,
                    "INT",
                    0,
                    {Summary(1, "updated"), Summary(1, "updated")},
                    "[updated 2, failed 0]",
                    {2}},
        StationCase{"back_2900ms_after_its_end",
                    1,
                    {"--fault", "end:leave:1:1", "--replug-after", "2900"},
                    kResult,
                    2,
                    "INT",
                    0,
                    {Summary(1, "updated"), Summary(1, "updated")},
                    "[updated 2, failed 0]",
                    {2}},
        // Pulled out mid-download and plugged in again: the same device, with its old versions,
        // is updated from the start.
        StationCase{"unplugged_and_plugged_in_again",
                    1,
                    {"--fault", "data:unplug:200:1", "--replug-after", "2500"},
                    kResult,
                    2,
                    "INT",
                    1,
                    {Summary(1, "Device Download Data Error(1252)"), Summary(1, "updated")},
                    "[updated 1, failed 1]",
                    {2},
                    false,
                    false,
                    {Node(1) + ": Current Device Version: FW 3-17",
                     Node(1) + ": Current Device Version: FW 3-17"}}),
    [](const testing::TestParamInfo<StationCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelmir

namespace kelmir {
namespace {

// The image a station flashes is looked at again at each arrival. Four boards arrive 6 s apart;
// after the first is done the image is replaced by another good one, after the second by one
// that fails its checks, and after the third it is deleted. Each board gets the image the file
// held when it arrived, and its record names that one; the last two are not touched.
TEST_F(ManyDevices, AStationFlashesTheImageTheFileHoldsAtEachArrival) {
  const Bytes first = ReadBytes(image);
  const Bytes second = test::MakeImage(SmallDevice(), {5, 1});
  Bytes bad = second;
  bad[bad.size() / 2] ^= 0x5A;
  dir.Write("second.bin", second);
  dir.Write("bad.bin", bad);
  // $1 kelmir-cli, $2 description, $3 image, $4 folder.
  const std::string script = R"sh(
    export XDG_STATE_HOME="$4/state"
    "$1" --config "$2" station "$3" >"$4/out.txt" 2>"$4/err.txt" & pid=$!
    await() {
      tries=0
      # An output not yet made counts as no line, not as the end of the wait.
      while n=$(grep -c -- "$1" "$4/out.txt" 2>/dev/null); [ "${n:-0}" -lt "$2" ]; do
        tries=$((tries + 1)); [ $tries -gt 600 ] && { echo "never saw $2 × $1" >&2; break; }
        sleep 0.1
      done
    }
    await '\[updated' 1 "" "$4"; cp "$4/second.bin" "$3"
    await '\[updated' 2 "" "$4"; cp "$4/bad.bin" "$3"
    await 'Not updated' 1 "" "$4"; rm "$3"
    await 'Not updated' 2 "" "$4"
    kill -TERM $pid; wait $pid; echo $? >"$4/status"
    "$1" history --json >"$4/history.txt"
  )sh";
  Lines argv = Harness(4, {"--appear-after", "0,6000,12000,18000"});
  argv.insert(argv.end(), {"/bin/sh", "-c", script, "sh", cli, config.string(), image.string(),
                           dir.Path().string()});
  const auto r = test::RunProcess(argv, {{"LC_ALL", "C.UTF-8"}});
  const Lines out = ReadLines(dir.Path() / "out.txt");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadLines(dir.Path() / "status"), Lines{"0"}) << testing::PrintToString(out);
  EXPECT_EQ(out.back(), "Stopped: 2 updated, 0 failed, 2 not updated");
  const std::string secondSha = Sha256Hex(second);
  EXPECT_NE(std::find(out.begin(), out.end(), "Image changed: fw.bin, SHA-256 " + secondSha),
            out.end()) << testing::PrintToString(out);
  EXPECT_NE(std::find(out.begin(), out.end(),
                      Node(3) + ": Not updated: the image fw.bin failed its checks"),
            out.end()) << testing::PrintToString(out);
  const auto missing = std::find_if(out.begin(), out.end(), [](const std::string& line) {
    return line.starts_with(Node(4) + ": Not updated: the image fw.bin can't be opened: ");
  });
  EXPECT_NE(missing, out.end()) << testing::PrintToString(out);

  EXPECT_EQ(Flash(1), first);
  EXPECT_EQ(Flash(2), second);
  EXPECT_EQ(Erases(3), 0);
  EXPECT_EQ(Erases(4), 0);
  const Lines records = ReadLines(dir.Path() / "history.txt");
  ASSERT_EQ(records.size(), 2u) << testing::PrintToString(records);
  // Newest first.
  EXPECT_NE(records[0].find("\"sha256\":\"" + secondSha + "\""), std::string::npos) << records[0];
  EXPECT_NE(records[1].find("\"sha256\":\"" + Sha256Hex(first) + "\""), std::string::npos)
      << records[1];
}

}  // namespace
}  // namespace kelmir
