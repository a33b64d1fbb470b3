// The harness with several devices, and with devices that come and go while the command runs:
// hidapi and udev programs (devsim_hid_each_probe, devsim_udev_probe) see what an updater would.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/devsim/harness_support.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir::devsim {
namespace {

using test::Harness;
using test::HarnessRun;
using test::Hex;
using test::kErase;
using test::kStart;
using test::ReadText;
using test::Reply;

const std::string kStartReply = Reply("5549f40101");  // versions 1 and 1
const std::string kStartRefused = Reply("5549e4");

std::vector<std::string> Arguments(std::vector<std::string> options, const std::vector<std::string>& command) {
  options.push_back("--");
  options.insert(options.end(), command.begin(), command.end());
  return options;
}

std::string Device(const std::string& serial, int node) {
  return "device " + serial + " /dev/hidraw" + std::to_string(node) + "\n";
}

// Every device has its own node and serial, answers for itself and counts its own receptions.
TEST(SeveralDevices, EachDeviceHasItsOwnNodeSerialFaultsAndReplies) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> reports;
    std::string expected;
  };
  const Case cases[] = {
      {"three devices",
       {"--devices", "3"},
       {kStart},
       Device("SIM0001", 0) + kStartReply + Device("SIM0002", 1) + kStartReply + Device("SIM0003", 2) +
           kStartReply + "present 3\n"},
      {"first serial given",
       {"--devices", "2", "--serial", "BENCH-9"},
       {kStart},
       Device("BENCH-10", 1) + kStartReply + Device("BENCH-9", 0) + kStartReply + "present 2\n"},
      {"an unplug scoped to device 2",
       {"--devices", "3", "--fault", "2/start:unplug"},
       {kStart},
       Device("SIM0001", 0) + kStartReply + Device("SIM0002", 1) + "write failed\n" +
           Device("SIM0003", 2) + kStartReply + "present 2\n"},
      {"a fault for every device",
       {"--devices", "2", "--fault", "start:refuse"},
       {kStart},
       Device("SIM0001", 0) + kStartRefused + Device("SIM0002", 1) + kStartRefused + "present 2\n"},
      {"each device counts its own receptions",
       {"--devices", "2", "--fault", "start:refuse:2:1"},
       {kStart, kStart, kStart},
       Device("SIM0001", 0) + kStartReply + kStartRefused + kStartReply + Device("SIM0002", 1) +
           kStartReply + kStartRefused + kStartReply + "present 2\n"},
      // Device 1's reply waits 3 s; device 2's comes within the probe's 1 s read meanwhile.
      {"a late reply holds back no other device",
       {"--devices", "2", "--late-ms", "3000", "--fault", "1/start:late"},
       {kStart},
       Device("SIM0001", 0) + "timeout\n" + Device("SIM0002", 1) + kStartReply + "present 2\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {KELMIR_EACH_PROBE, "0x1209", "0x0001"};
    command.insert(command.end(), c.reports.begin(), c.reports.end());
    const HarnessRun run = Harness(Arguments(c.options, command));
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
    EXPECT_EQ(run.output, c.expected) << c.name;
  }
}

// A tiny flash, so that each device's flash file can be compared whole.
std::filesystem::path TinyConfig(const kelmir::test::TempDir& dir) {
  return dir.Write("config.xml", std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<UpdaterInfo version="1"><deviceName>Tiny</deviceName><vid>0x1234</vid><pid>0x5678</pid>
<blockCount>2</blockCount><CheckDeviceVerion>0</CheckDeviceVerion>
<bin size="0x20"><section binStartAddr="0x0" size="0x20" mcuStartAddr="0x10" vidAddr="0x10"
 pidAddr="0x12" verAddr="0x14" checksumAddr="0x1E"/></bin>
<debug><timeout>1000</timeout><retryCount>2</retryCount></debug></UpdaterInfo>)"));
}

TEST(SeveralDevices, EachDeviceWritesItsOwnEvidenceFiles) {
  kelmir::test::TempDir dir;
  const auto in = [&](const char* name) { return (dir.Path() / name).string(); };
  const std::string data = Hex(test::Data(0x10, 0, 0x40));
  const HarnessRun run = Harness(Arguments(
      {"--config", TinyConfig(dir).string(), "--devices", "2", "--fault", "2/erase:refuse", "--flash-out",
       in("flash.bin"), "--transcript", in("transcript.txt"), "--timing", in("timing")},
      {KELMIR_EACH_PROBE, "0x1234", "0x5678", kErase, data}));
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.output, Device("SIM0001", 0) + Reply("5549f1") + Reply("5549f2") + Device("SIM0002", 1) +
                            Reply("5549e1") + Reply("5549e2") + "present 2\n");

  std::string written(16, '\0');
  for (int i = 0; i < 16; ++i) written[static_cast<std::size_t>(i)] = static_cast<char>(0x40 + i);
  EXPECT_EQ(ReadText(in("flash-1.bin")), std::string(16, '\xFF') + written + std::string(16, '\xFF'));
  EXPECT_EQ(ReadText(in("flash-2.bin")), std::string(48, '\xFF'));
  const std::string lines1 = ReadText(in("transcript-1.txt"));
  const std::string lines2 = ReadText(in("transcript-2.txt"));
  EXPECT_NE(lines1.find("D 005549f1"), std::string::npos) << lines1;
  EXPECT_EQ(lines1.find("D 005549e1"), std::string::npos) << lines1;
  EXPECT_NE(lines2.find("D 005549e1"), std::string::npos) << lines2;
  EXPECT_EQ(std::count(lines2.begin(), lines2.end(), '\n'), 4) << lines2;
  EXPECT_EQ(ReadText(in("timing-1")), "data_reports 1\n");
  EXPECT_EQ(ReadText(in("timing-2")), "data_reports 1\n");
  for (const char* single : {"flash.bin", "transcript.txt", "timing"}) {
    EXPECT_FALSE(std::filesystem::exists(in(single))) << single;
  }
}

// Only presence is checked: the device is not there at the first look, and is there later.
TEST(SeveralDevices, ADeviceAppearsAfterItsTime) {
  const HarnessRun run = Harness(Arguments(
      {"--appear-after", "500"}, {KELMIR_EACH_PROBE, "--wait-ms", "20000", "0x1209", "0x0001", kStart}));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "absent at first\n" + Device("SIM0001", 0) + kStartReply + "present 1\n");
}

// A waiting updater's udev monitor hears each device arrive, usable at once, and hears an
// unplugged one leave. Device 1 has no time of its own: it is there from the start.
TEST(SeveralDevices, AUdevMonitorHearsDevicesArriveAndLeave) {
  const HarnessRun run = Harness(Arguments(
      {"--devices", "3", "--appear-after", "0,500,1500", "--fault", "2/start:unplug:2"},
      {KELMIR_UDEV_PROBE, "3", "20", kStart, kStart}));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "present 1\nadd /dev/hidraw1 SIM0002\n" + kStartReply +
                            "write failed\nremove /dev/hidraw1\nadd /dev/hidraw2 SIM0003\n" +
                            kStartReply + kStartReply);
}

// With --no-uevents the same arrival is silent: only a new enumeration would find it.
TEST(SeveralDevices, WithoutUeventsAUdevMonitorHearsNothing) {
  const HarnessRun run = Harness(Arguments({"--devices", "2", "--appear-after", "0,300", "--no-uevents"},
                                           {KELMIR_UDEV_PROBE, "1", "2"}));
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_EQ(run.output, "present 1\ntimeout\n");
}

TEST(SeveralDevices, RefusesDeviceOptionsThatDoNotFit) {
  const std::vector<std::string> cases[] = {
      {"--devices", "0"},
      {"--devices", "33"},
      {"--devices", "3", "--fault", "4/start:refuse"},
      {"--fault", "0/start:refuse"},
      {"--appear-after", "100,200"},
      {"--devices", "2", "--appear-after", "100,-1"},
      {"--appear-after", "soon"},
  };
  for (const auto& options : cases) {
    const HarnessRun run = Harness(Arguments(options, {"true"}));
    EXPECT_EQ(run.status, 2) << options.back() << "\n" << run.output;
  }
}

}  // namespace
}  // namespace kelmir::devsim
