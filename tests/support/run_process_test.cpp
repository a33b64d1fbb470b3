// The end-to-end tests' process runner: a program that never ends is stopped at the limit with
// a note, and standard error can be a terminal.

#include "tests/support/run_process.hpp"

#include <gtest/gtest.h>

namespace kelmir {
namespace {

TEST(RunProcess, StopsAProgramThatRunsPastItsLimit) {
  test::RunOptions options;
  options.limit = std::chrono::seconds(1);
  const auto r = test::RunProcessWith({"/bin/sh", "-c", "echo started; exec sleep 60"}, options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, 128 + 15);
  EXPECT_EQ(r.out, "started\n");
  EXPECT_EQ(r.ErrLines().back(), "[run_process: still running after 1 s, stopped]");
}

TEST(RunProcess, StandardErrorOnATerminalPassesBytesUnchanged) {
  const std::vector<std::string> argv = {"/bin/sh", "-c", "test -t 2 && printf 'a\\nb\\r' >&2"};
  test::RunOptions options;
  options.terminalErr = true;
  const auto onTerminal = test::RunProcessWith(argv, options);
  EXPECT_EQ(onTerminal.exitCode, 0);
  EXPECT_FALSE(onTerminal.timedOut);
  EXPECT_EQ(onTerminal.err, "a\nb\r");
  EXPECT_EQ(test::RunProcess(argv).exitCode, 1) << "a pipe by default";
}

// Only whole lines the test bed's library printed are left out.
TEST(RunProcess, TheTestBedsOwnLinesAreLeftOut) {
  const auto r = test::RunProcess(
      {"/bin/sh", "-c",
       "printf 'first\\numockdev: failed to map fd to a path: Success\\nsaid umockdev: x\\nlast' >&2"});
  EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{"first", "said umockdev: x", "last"}));
}

}  // namespace
}  // namespace kelmir
