#pragma once
// Runs a program to its end with captured output, for end-to-end tests.

#include <map>
#include <string>
#include <vector>

namespace kelmir::test {

struct ProcessResult {
  int exitCode = -1;  // 128 + signal when killed
  std::string out;
  std::string err;
  std::vector<std::string> OutLines() const;
  std::vector<std::string> ErrLines() const;
};

// Runs argv[0] (a path) with the current environment changed by env ("" value removes a variable).
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {});

std::vector<std::string> SplitLines(const std::string& text);

}  // namespace kelmir::test
