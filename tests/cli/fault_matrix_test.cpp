// Every command under every fault, for one reception and for the whole retry budget: the exact
// attempt and ending lines, the advice after the ending, and nothing sent after a failure ending.
// Then recovery: after a failure ending, a second update of the same device, in the same
// simulator run, completes.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "device/protocol.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::string>;

// Two sections of 0x100 bytes, 1000 ms time-outs, three attempts, no version read-back.
UpdaterConfig MatrixDevice() {
  UpdaterConfig c = test::TiledConfig({0x100, 0x100});
  c.blockCount = 4;
  c.timeout = 1000;
  return c;
}

struct CommandLines {
  const char* name;
  const char* code;  // as the transcript shows it
  const char* from;  // the faulted reception
  std::string write, read, refused, unknown, exhausted;
};

const CommandLines kCommands[] = {
    {"start", "c4", "1", "Write start code fail(335)", "Read start code reply fail(349)",
     "Can't enter into upgrade mode(360)", "Unknow reply code(367)",
     "Device is not in upgrade mode(411)"},
    {"erase", "c1", "1", "Write erase code fail(1050)", "Read erase code reply fail(1064)",
     "Can't erase mcu(1075)", "Unknow reply code(1082)", "Device Erase Flash Error(1113)"},
    {"data", "c2", "10", "Write data fail(1189)", "Read data reply fail(1203)",
     "Can't write data(1214)", "Unknow reply code(1221)", "Device Download Data Error(1252)"},
    {"end", "c3", "1", "Write end code fail(1390)", "Read end code reply fail(1404)",
     "Can't enter into end mode(1415)", "Unknow reply code(1422)", "Write end code fail(1453)"},
};

const char* const kActions[] = {"refuse", "silent", "garbage", "nonzero", "late", "unplug"};

struct Scenario {
  const CommandLines* command;
  std::string action;
  bool allReceptions;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.command->name << ":" << s.action << (s.allReceptions ? " (all)" : " (once)");
}

std::string Name(const testing::TestParamInfo<Scenario>& info) {
  return std::string(info.param.command->name) + "_" + info.param.action + "_" +
         (info.param.allReceptions ? "all" : "once");
}

// The line one failed attempt logs, or "" when the reply is accepted after all.
std::string AttemptLine(const Scenario& s) {
  const CommandLines& c = *s.command;
  if (s.action == "refuse") return c.refused;
  if (s.action == "silent" || s.action == "late") return c.read;
  if (s.action == "garbage") return c.unknown;
  if (s.action == "nonzero") return c.name == std::string("start") ? "" : c.unknown;
  return c.write;  // unplug: the device is gone for every attempt
}

// The advice after the ending line, in the tool's words: why, the device's state, what to do.
std::string Advice(const Scenario& s) {
  const std::string command = s.command->name;
  std::string cause = "The device gave an answer this updater does not know.";
  if (s.action == "refuse") cause = "The device refused what it was sent.";
  if (s.action == "silent" || s.action == "late") cause = "The device did not answer.";
  if (s.action == "unplug") cause = "The device was disconnected.";
  if (command == "start") {
    return cause + " Nothing was written to the device. Put it into upgrade mode as the "
                   "instructions say, then connect again.";
  }
  const std::string state =
      command == "erase"
          ? "Nothing was written, but the device may already be erased: it stays in upgrade mode."
      : command == "data"
          ? "The device is erased and only partly written: it stays in upgrade mode with an "
            "incomplete image."
          : "The whole image was written, but the update was not ended: the device stays in "
            "upgrade mode.";
  std::string todo = "Keep it connected and run the update again.";
  if (s.action == "unplug") todo = "Once it is connected again, run the update again.";
  if (s.action == "silent" || s.action == "late") {
    todo = "Keep it connected and run the update again; if it still does not answer, unplug it, "
           "plug it in again, then run the update again.";
  }
  return cause + " " + state + " " + todo;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs kelmir-cli's update (or a shell command given the tool, the description and the image as
// $0, $1 and $2) under the simulated device of the matrix.
class DeviceRuns {
 protected:
  test::ProcessResult RunUnderDevice(const Lines& devsimOptions, const std::string& transcript,
                                     const std::string& shellCommand = "") {
    Lines argv = {KELMIR_DEVSIM,  "--config",     config.string(), "--flash-out",
                  flash.string(), "--transcript", transcript};
    argv.insert(argv.end(), devsimOptions.begin(), devsimOptions.end());
    if (shellCommand.empty()) {
      argv.insert(argv.end(),
                  {"--", KELMIR_CLI, "--config", config.string(), "update", image.string()});
    } else {
      argv.insert(argv.end(), {"--", "/bin/sh", "-c", shellCommand, KELMIR_CLI, config.string(),
                               image.string()});
    }
    return test::RunProcess(argv, {{"LC_ALL", "C.UTF-8"}});
  }

  test::TempDir dir;
  std::filesystem::path config = dir.Write("matrix.xml", test::ConfigDocument(MatrixDevice()));
  std::filesystem::path image = dir.Write("fw.bin", test::MakeImage(MatrixDevice()));
  std::filesystem::path flash = dir.Path() / "flash.bin";
};

// The host's reports in the transcript, as hex without the "H ".
Lines SentReports(const std::filesystem::path& transcript) {
  Lines sent;
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("H ")) sent.push_back(line.substr(2));
  }
  return sent;
}

class FaultMatrix : public DeviceRuns, public testing::TestWithParam<Scenario> {};

TEST_P(FaultMatrix, EndsAsTheFaultDemands) {
  const Scenario& s = GetParam();
  const bool unplug = s.action == "unplug";
  const std::string attempt = AttemptLine(s);
  // One reception faulted costs one attempt; the whole budget (three) ends the procedure.
  const bool fails = unplug || (s.allReceptions && !attempt.empty());
  const std::string count = s.allReceptions ? "3" : "1";
  Lines options = {"--fault", std::string(s.command->name) + ":" + s.action + ":" +
                                  s.command->from + ":" + count};
  // Once: the reply comes after the wait, before the retry's. All: after every wait has ended.
  options.insert(options.end(),
                 {"--late-ms", s.allReceptions ? "4000" : "1500", "--versions", "3-17"});
  const auto transcript = dir.Path() / "faulted.txt";
  const auto r = RunUnderDevice(options, transcript.string());

  Lines expectedTail;
  const int attempts = fails ? 3 : (attempt.empty() ? 0 : 1);
  for (int i = 0; i < attempts; ++i) expectedTail.push_back(attempt);
  if (fails) {
    expectedTail.push_back(s.command->exhausted);
  } else if (s.command->name == std::string("start")) {
    // The start reply carries versions from byte 4 on, so a set byte 4 is the first version.
    expectedTail.push_back(s.action == "nonzero" ? "Current Device Version: FW 1-17"
                                                 : "Current Device Version: FW 3-17");
    expectedTail.push_back("Update complete");
  } else {
    expectedTail.push_back("Update complete");
  }
  const Lines out = r.OutLines();
  ASSERT_GE(out.size(), expectedTail.size()) << r.out;
  const Lines tail(out.end() - static_cast<long>(expectedTail.size()), out.end());
  // Only the lines of the faulted step: what comes before it is the ordinary road.
  EXPECT_EQ(tail, expectedTail) << r.out;
  EXPECT_EQ(r.exitCode, fails ? 1 : 0) << r.out << r.err;
  // A failure's message is followed by its advice; a completed update's stands alone.
  const Lines expectedErr = fails ? Lines{expectedTail.back(), Advice(s)} : Lines{expectedTail.back()};
  EXPECT_EQ(r.ErrLines(), expectedErr);

  const Lines sent = SentReports(transcript);
  if (fails) {
    // The failing report was the last thing written: its attempts, the same bytes each time.
    const std::size_t written = unplug ? 1 : 3;
    ASSERT_GE(sent.size(), written);
    for (std::size_t i = sent.size() - written; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].substr(6, 2), s.command->code) << i;
      EXPECT_EQ(sent[i], sent.back()) << i;
    }
    if (sent.size() > written) {
      EXPECT_NE(sent[sent.size() - written - 1], sent.back());
    }
  } else {
    EXPECT_EQ(sent.back().substr(6, 2), "c3");
    EXPECT_EQ(ReadBytes(flash), ReadBytes(image));
  }
}

std::vector<Scenario> AllScenarios() {
  std::vector<Scenario> all;
  for (const CommandLines& c : kCommands) {
    for (const char* action : kActions) {
      for (bool allReceptions : {false, true}) all.push_back({&c, action, allReceptions});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Cli, FaultMatrix, testing::ValuesIn(AllScenarios()), Name);

std::string Hex(const Report& report) {
  std::string text;
  for (std::uint8_t b : report) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

// What a complete update of the matrix device writes, in order: start, erase, every data report
// (sequence numbers from 0 in each section, wrapping at blockCount), end.
Lines CompleteUpdateReports(const std::vector<std::uint8_t>& image) {
  const UpdaterConfig c = MatrixDevice();
  Lines reports = {Hex(BuildCommandReport(Command::Start)),
                   Hex(BuildCommandReport(Command::Erase))};
  for (const BinSection& s : c.sections) {
    for (std::int32_t offset = 0; offset < s.size; offset += 16) {
      std::array<std::uint8_t, report::kDataSize> data;
      std::copy_n(image.begin() + s.binStartAddr + offset, data.size(), data.begin());
      const auto sequence = static_cast<std::uint32_t>(offset / 16) % c.blockCount;
      reports.push_back(Hex(
          BuildDataReport(static_cast<std::uint32_t>(s.mcuStartAddr + offset), sequence, data)));
    }
  }
  reports.push_back(Hex(BuildCommandReport(Command::End)));
  return reports;
}

Lines ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A fault that takes the whole retry budget of one command.
struct Exhausting {
  const CommandLines* command;
  const char* action;
};

void PrintTo(const Exhausting& e, std::ostream* os) { *os << e.command->name << ":" << e.action; }

class FaultRecovery : public DeviceRuns, public testing::TestWithParam<Exhausting> {};

// Two updates in one simulator run: the first ends with the fault, the second must complete.
TEST_P(FaultRecovery, TheSameDeviceUpdatesCompletelyAfterAFailureEnding) {
  const CommandLines& c = *GetParam().command;
  const std::string action = GetParam().action;
  const auto transcript = dir.Path() / "transcript.txt";
  const auto r = RunUnderDevice(
      {"--fault", std::string(c.name) + ":" + action + ":" + c.from + ":3", "--versions", "3-17"},
      transcript.string(), R"("$0" --config "$1" update "$2"; "$0" --config "$1" update "$2")");

  const Lines opening = {"Open fw.bin", "Verify bin file", "Bin verify passed"};
  Lines expected = opening;
  if (c.name != std::string("start")) expected.push_back("Current Device Version: FW 3-17");
  const std::string attempt = AttemptLine({&c, action, true});
  expected.insert(expected.end(), 3, attempt);
  expected.push_back(c.exhausted);
  expected.insert(expected.end(), opening.begin(), opening.end());
  // Once the whole image is written the device reports its versions, whether or not the end
  // command got through.
  const bool ended = c.name == std::string("end");
  expected.push_back(ended ? "Current Device Version: FW 1-2" : "Current Device Version: FW 3-17");
  expected.push_back("Update complete");
  EXPECT_EQ(r.OutLines(), expected);
  EXPECT_EQ(r.ErrLines(), (Lines{c.exhausted, Advice({&c, action, true}), "Update complete"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(flash), ReadBytes(image));

  // The transcript ends with a complete update, every report of it accepted at once...
  const Lines complete = CompleteUpdateReports(ReadBytes(image));
  const Lines all = ReadLines(transcript);
  ASSERT_GE(all.size(), 2 * complete.size());
  const std::size_t second = all.size() - 2 * complete.size();
  for (std::size_t i = 0; i < complete.size(); ++i) {
    const std::string& sent = all[second + 2 * i];
    const std::string& reply = all[second + 2 * i + 1];
    EXPECT_EQ(sent, "H " + complete[i]) << i;
    char accepted[16];
    std::snprintf(accepted, sizeof accepted, "005549%02x",
                  std::stoi(complete[i].substr(6, 2), nullptr, 16) + 0x30);
    EXPECT_EQ(reply.substr(0, 2 + 8), std::string("D ") + accepted) << i;
  }
  // ...right after the failed one's three attempts of the faulted report.
  const Lines hostReports = SentReports(transcript);
  ASSERT_GE(hostReports.size(), complete.size() + 3);
  const Lines first(hostReports.begin(), hostReports.end() - static_cast<long>(complete.size()));
  for (std::size_t i = first.size() - 3; i < first.size(); ++i) {
    EXPECT_EQ(first[i].substr(6, 2), c.code) << i;
    EXPECT_EQ(first[i], first.back()) << i;
  }
}

std::vector<Exhausting> AllExhausting() {
  std::vector<Exhausting> all;
  for (const CommandLines& c : kCommands) {
    for (const char* action : {"refuse", "silent", "garbage"}) all.push_back({&c, action});
  }
  return all;
}

std::string RecoveryName(const testing::TestParamInfo<Exhausting>& param) {
  return std::string(param.param.command->name) + "_" + param.param.action;
}

INSTANTIATE_TEST_SUITE_P(Cli, FaultRecovery, testing::ValuesIn(AllExhausting()), RecoveryName);

}  // namespace
}  // namespace kelmir
