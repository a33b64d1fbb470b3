#pragma once
// Runs the real harness around a command, as the end-to-end tests do, and the hex texts the
// probes print.

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devsim/transcript.hpp"
#include "tests/devsim/devsim_test_support.hpp"

namespace kelmir::devsim::test {

struct HarnessRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline HarnessRun Harness(const std::vector<std::string>& arguments) {
  std::string command = Quote(KELMIR_DEVSIM);
  for (const std::string& a : arguments) command += " " + Quote(a);
  command += " 2>&1";
  HarnessRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline std::string Hex(const Report& report) { return TranscriptLine(Direction::Host, report).substr(2); }

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const std::string kStart = Hex(Command(kelmir::Command::Start));
inline const std::string kErase = Hex(Command(kelmir::Command::Erase));
inline const std::string kEnd = Hex(Command(kelmir::Command::End));

// Hex text of a report or reply that starts with `head` and is zero after it.
inline std::string Padded(const std::string& head, std::size_t bytes) {
  return head + std::string(2 * bytes - head.size(), '0');
}
inline std::string Reply(const std::string& head) { return "reply " + Padded(head, 32) + "\n"; }

}  // namespace kelmir::devsim::test
