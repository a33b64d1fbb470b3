// -v over an update: a write or read that did not complete is told with its own reason, and
// the attempt's result carries the same reason.

#include "cli/verbose_channel.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/fixtures.hpp"
#include "tests/update/fake_bootloader.hpp"
#include "update/attempt.hpp"

namespace kelmir::cli {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
  return text;
}

TEST(VerboseChannel, AFailedWriteIsToldAndEndsWithItsReasonNotAsATimeOut) {
  struct Case {
    const char* name;
    Command failing;
    bool writeFails;  // else the device never answers that command
    std::string told;
    std::string reason;
  };
  const Case cases[] = {
      {"data write", Command::Data, true, "write failed after ", "Input/output error"},
      {"erase write", Command::Erase, true, "write failed after ", "Input/output error"},
      {"no erase reply", Command::Erase, false, "read timed out after ", "no reply"},
  };
  test::TempDir dir;
  UpdaterConfig config = test::TiledConfig({0x40});
  config.retryCount = 2;
  CBinBuffer image;
  ASSERT_TRUE(image.LoadFile(dir.Write("fw.bin", test::MakeImage(config)).string(), config.binSize));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeBootloader device;
    if (c.writeFails) {
      device.failWritesOf = c.failing;
    } else {
      device.On(c.failing, [](const Report&, int) { return std::nullopt; });
    }
    const std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
    ASSERT_NE(out, nullptr);
    VerboseChannel verbose(device, out.get());
    Attempt attempt(verbose, config, image);
    attempt.SetFinishDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(attempt.Start());
    attempt.Join();
    const UpdateResult result = attempt.Result();
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(result.reason, c.reason);
    const std::string told = Contents(out.get());
    const std::string line = "kelmir-cli: " + c.told;
    // A line for each attempt of the retry budget at least, each with the reason.
    std::size_t count = 0;
    for (std::size_t at = told.find(line); at != std::string::npos; at = told.find(line, at + 1)) {
      const std::size_t end = told.find('\n', at);
      EXPECT_TRUE(told.substr(at, end - at).ends_with(" ms: " + c.reason)) << told;
      ++count;
    }
    EXPECT_GE(count, 2u) << told;
    if (c.writeFails) {
      EXPECT_EQ(told.find("timed out"), std::string::npos) << told;
    }
  }
}

}  // namespace
}  // namespace kelmir::cli
