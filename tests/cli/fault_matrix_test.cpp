// Every command under every fault, for one reception and for the whole retry budget: the exact
// attempt and ending lines, nothing sent after a failure ending, and then a complete update of a
// device without faults.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FaultMatrix : public testing::TestWithParam<Scenario> {
 protected:
  test::ProcessResult Run(const Lines& devsimOptions, const std::string& transcript) {
    Lines argv = {KELMIR_DEVSIM, "--config", config.string(), "--flash-out", flash.string(),
                  "--transcript", transcript};
    argv.insert(argv.end(), devsimOptions.begin(), devsimOptions.end());
    argv.insert(argv.end(), {"--", KELMIR_CLI, "--config", config.string(), "update",
                             image.string()});
    return test::RunProcess(argv, {{"LC_ALL", "C.UTF-8"}});
  }

  test::TempDir dir;
  std::filesystem::path config = dir.Write("matrix.xml", test::ConfigDocument(MatrixDevice()));
  std::filesystem::path image = dir.Write("fw.bin", test::MakeImage(MatrixDevice()));
  std::filesystem::path flash = dir.Path() / "flash.bin";
};

TEST_P(FaultMatrix, EndsAsTheFaultDemandsAndTheNextUpdateCompletes) {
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
  const auto r = Run(options, transcript.string());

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
  EXPECT_EQ(r.ErrLines(), Lines{expectedTail.back()});

  Lines sent;
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("H ")) sent.push_back(line.substr(2));
  }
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

  // A new device without faults: the updater is not left in any half-done state.
  std::filesystem::remove(flash);
  const auto again = Run({}, (dir.Path() / "clean.txt").string());
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(again.OutLines().back(), "Update complete");
  EXPECT_EQ(ReadBytes(flash), ReadBytes(image));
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

}  // namespace
}  // namespace kelmir
