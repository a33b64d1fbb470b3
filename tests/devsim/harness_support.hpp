#pragma once
// Runs the real harness around a command, as the end-to-end tests do, and the hex texts the
// probes print.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devsim/transcript.hpp"
#include "tests/devsim/devsim_test_support.hpp"
#include "tests/support/run_process.hpp"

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

// A harness that never ends is stopped at RunProcess's limit, with a note in the output.
inline HarnessRun Harness(const std::vector<std::string>& arguments) {
  std::string command = "exec " + Quote(KELMIR_DEVSIM);
  for (const std::string& a : arguments) command += " " + Quote(a);
  command += " 2>&1";
  const kelmir::test::ProcessResult r = kelmir::test::RunProcess({"/bin/sh", "-c", command});
  return {r.timedOut ? -1 : r.exitCode, r.out + r.err};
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
