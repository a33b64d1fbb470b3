// The station service's options file: the arguments its lines give, and `station` checked with
// them as a command line is.

#include "cli/options_file.hpp"

#include <gtest/gtest.h>

namespace kelmir::cli {
namespace {

using Args = std::vector<std::string>;

TEST(OptionsFile, EachKeptLineIsOneArgument) {
  const struct {
    std::string text;
    Args args;
  } cases[] = {
      {"", {}},
      {"fw.bin", {"fw.bin"}},
      {"--config=line 1.xml\nfw.bin\n", {"--config=line 1.xml", "fw.bin"}},
      // As Notepad saves it: a byte-order mark and CRLF.
      {"\xEF\xBB\xBF# Line 1\r\n--serial\r\nSIM 7\r\n\r\nC:\\fw\\new fw.bin\r\n",
       {"--serial", "SIM 7", "C:\\fw\\new fw.bin"}},
      {"  \t-v  \n\t \n   # an indented comment\nfw.bin\t\r\n", {"-v", "fw.bin"}},
      // A '#' inside a line belongs to it.
      {"fw#2.bin", {"fw#2.bin"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OptionsFileArguments(c.text), c.args) << c.text;
  }
}

TEST(OptionsFile, StationIsCheckedAsOnTheCommandLine) {
  const ParsedLine good = ParseStationOptions("--config=small.xml\r\n--serial\r\nS1\r\nfw.bin\r\n");
  ASSERT_EQ(good.kind, ParsedLine::Kind::Run) << good.error;
  EXPECT_EQ(good.options.command, "station");
  EXPECT_EQ(good.options.image, "fw.bin");
  EXPECT_EQ(good.options.configFile, "small.xml");
  EXPECT_EQ(good.options.serial, "S1");

  const struct {
    const char* text;
    const char* error;  // a part of the line that refuses it
  } refused[] = {
      {"# no image\n", "IMAGE"},
      {"fw.bin\nother.bin\n", "other.bin"},
      {"--all\nfw.bin\n", "--all"},
      {"--help\n", "--help"},
      {"--version\n", "--version"},
  };
  for (const auto& c : refused) {
    const ParsedLine line = ParseStationOptions(c.text);
    EXPECT_EQ(line.kind, ParsedLine::Kind::UsageError) << c.text;
    EXPECT_NE(line.error.find(c.error), std::string::npos) << c.text << ": " << line.error;
  }
}

}  // namespace
}  // namespace kelmir::cli
