#pragma once
// The progress lines kelmir-cli draws on a terminal, with the elapsed time and the rate (which
// depend on the clock) replaced by "<time>", so that the rest can be compared exactly.

#include <regex>
#include <string>

namespace kelmir::test {

inline std::string WithoutTimes(const std::string& drawn) {
  static const std::regex times(R"(  \d{2,}:\d{2}\.\d{3}  \d+\.\d KiB/s)");
  return std::regex_replace(drawn, times, "  <time>");
}

}  // namespace kelmir::test
