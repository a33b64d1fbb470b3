#pragma once
// Runs a program to its end with captured output, for end-to-end tests.

#include <chrono>
#include <map>
#include <optional>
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

// Where standard output goes; by default it is captured whole.
struct OutputOptions {
  // A file standard output is opened on instead (nothing is captured).
  std::optional<std::string> file;
  // Once the captured output holds this text, the pipe's reading end is closed: later writes
  // fail as they do after a reader went away. "" closes it before the program writes anything.
  std::optional<std::string> closeAfter;
};

struct RunOptions {
  // Changes to the current environment ("" value removes a variable).
  std::map<std::string, std::string> env;
  // Standard error on a pseudo-terminal (output processing off), as on an operator's terminal.
  bool terminalErr = false;
  // Past this the program is stuck: it gets SIGTERM (which kelmir-devsim passes on), then SIGKILL.
  std::chrono::seconds limit{90};
  OutputOptions output;
};

// Runs argv[0] (a path) with standard input from /dev/null.
ProcessResult RunProcessWith(const std::vector<std::string>& argv, const RunOptions& options);
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         const OutputOptions& output = {});

std::vector<std::string> SplitLines(const std::string& text);

}  // namespace kelmir::test
