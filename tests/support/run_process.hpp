#pragma once
// Runs a program to its end with captured output, for end-to-end tests.

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace kelmir::test {

struct ProcessResult {
  int exitCode = -1;  // 128 + signal when killed
  bool timedOut = false;  // killed for running past its limit; `err` ends saying so
  std::string out;
  std::string err;
  std::vector<std::string> OutLines() const;
  std::vector<std::string> ErrLines() const;
};

struct RunOptions {
  // Changes to the current environment ("" value removes a variable).
  std::map<std::string, std::string> env;
  // Standard error on a pseudo-terminal (output processing off), as on an operator's terminal.
  bool terminalErr = false;
  // Past this the program is stuck: it gets SIGTERM (which kelmir-devsim passes on), then SIGKILL.
  std::chrono::seconds limit{90};
};

// Runs argv[0] (a path) with standard input from /dev/null.
ProcessResult RunProcessWith(const std::vector<std::string>& argv, const RunOptions& options);
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {});

std::vector<std::string> SplitLines(const std::string& text);

}  // namespace kelmir::test
