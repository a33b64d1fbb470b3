// kelmir-cli on a terminal, under the simulated device: the progress line is drawn on standard
// error with the percentage of each position, and cleared before the lines that follow it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "tests/cli/progress_line.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

// Two sections of 0x200 bytes: 64 data reports, each adding 1000/64 = 15.625 to the position.
UpdaterConfig SmallDevice() {
  UpdaterConfig c = test::TiledConfig({0x200, 0x200});
  c.blockCount = 8;
  c.checkDeviceVersion = true;
  c.timeout = 1000;
  return c;
}

std::string Percentage(int reports) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f", std::floor(15.625 * reports) / 10.0);
  return text;
}

TEST(CliOnATerminal, DrawsTheProgressOfEveryShownReportAndClearsItAfterwards) {
  test::TempDir dir;
  const auto config = dir.Write("small.xml", test::ConfigDocument(SmallDevice()));
  const auto image = dir.Write("fw.bin", test::MakeImage(SmallDevice(), {4, 2}));
  test::RunOptions options;
  options.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
  options.terminalErr = true;
  const auto r =
      test::RunProcessWith({KELMIR_DEVSIM, "--config", config.string(), "--versions", "3-17", "--",
                            KELMIR_CLI, "--config", config.string(), "update", image.string()},
                           options);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.OutLines().back(), "Update complete, new version is FW 4-2");

  const std::string drawn = test::WithoutTimes(r.err);
  static const std::regex line(R"(\r(.{5})%  (\d+)/1024 bytes  <time>\x1b\[K)");
  std::vector<int> shown;  // reports counted on each line drawn
  for (auto it = std::sregex_iterator(drawn.begin(), drawn.end(), line);
       it != std::sregex_iterator(); ++it) {
    const int reports = std::stoi((*it)[2]) / 16;
    shown.push_back(reports);
    EXPECT_EQ((*it)[1].str(), Percentage(reports)) << "after " << reports << " reports";
  }
  // The line may skip reports, never the first or the last.
  ASSERT_GE(shown.size(), 2u) << drawn;
  EXPECT_EQ(shown.front(), 1);
  EXPECT_EQ(shown.back(), 64);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  // Besides the progress: cleared once, for the version line, then the final message.
  EXPECT_EQ(std::regex_replace(drawn, line, ""),
            "\r\033[KUpdate complete, new version is FW 4-2\n");
}

// Escape sequences only for a terminal that names itself, and no progress line when asked.
TEST(CliOnATerminal, NoProgressLineWhereEscapesAreNotWanted) {
  test::TempDir dir;
  const auto config = dir.Write("small.xml", test::ConfigDocument(SmallDevice()));
  const auto image = dir.Write("fw.bin", test::MakeImage(SmallDevice(), {4, 2}));
  struct Case {
    const char* name;
    std::string term;  // "": unset
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"dumb", "dumb", {}},
      {"unset", "", {}},
      {"asked", "xterm", {"--no-progress"}},
  };
  for (const Case& c : cases) {
    test::RunOptions options;
    options.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", c.term}};
    options.terminalErr = true;
    std::vector<std::string> argv = {KELMIR_DEVSIM, "--config", config.string(), "--versions",
                                     "3-17", "--", KELMIR_CLI, "--config", config.string(),
                                     "update", image.string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const auto r = test::RunProcessWith(argv, options);
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    EXPECT_EQ(r.err, "Update complete, new version is FW 4-2\n") << c.name;
  }
}

}  // namespace
}  // namespace kelmir
