/*
 * Tests ReadConfigFile, which takes a path and returns a ConfigFile holding either the file's
 * whole bytes with an empty error, or no bytes and a reason. A regular file is read whole, up to
 * and including exactly 1 MiB. A directory, other non-regular files and a file whose length
 * disagrees with its stated size are each refused with their own reason. A FIFO must be recognised
 * as one before it is opened, and every read must return rather than block.
 */
#include "config/config_file.hpp"

#include <gtest/gtest.h>

#include "tests/support/fixtures.hpp"
#include "tests/support/special_files.hpp"

namespace kelmir {
namespace {

TEST(ConfigFile, ReadsARegularFileWhole) {
  test::TempDir dir;
  const std::string text = "<UpdaterInfo/>\r\n";
  const ConfigFile file = ReadConfigFile(dir.Write("c.xml", text).string());
  EXPECT_EQ(file.error, "");
  EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), text);
}

TEST(ConfigFile, OnlyARegularFileIsRead) {
  test::TempDir dir;
  const std::string reasons[] = {"Is a directory", "not a regular file", "not a regular file",
                                 "its length differs from the size it states"};
  // NonRegularFiles must yield exactly as many files as there are reasons, in the same order, so
  // the index pairs each file with its expected error.
  const auto files = test::NonRegularFiles(dir);
  ASSERT_EQ(files.size(), std::size(reasons));
  for (std::size_t i = 0; i < files.size(); ++i) {
    ConfigFile file;
    // The read runs under a 10-second bound, so a read that blocks on the FIFO fails the assertion
    // below instead of hanging the whole test run.
    const bool returned = test::ReturnsWithin(
        std::chrono::seconds(10), [&] { file = ReadConfigFile(files[i].path.string()); },
        dir.Path() / "fifo");
    ASSERT_TRUE(returned) << files[i].name << ": reading blocked";
    EXPECT_EQ(file.error, reasons[i]) << files[i].name;
    EXPECT_TRUE(file.bytes.empty()) << files[i].name;
  }
  EXPECT_EQ(ReadConfigFile((dir.Path() / "missing.xml").string()).error,
            "No such file or directory");
}

// Opening some files acts on them: a FIFO's writer is released, a tape rewinds.
TEST(ConfigFile, ANonRegularFileIsLookedAtNotOpened) {
  test::TempDir dir;
  ConfigFile file;
  EXPECT_FALSE(test::OpensFifo(dir, [&](const std::string& fifo) { file = ReadConfigFile(fifo); }))
      << "the description was opened before a look at it showed a FIFO";
  EXPECT_EQ(file.error, "not a regular file");
}

TEST(ConfigFile, AFileOver1MiBIsRefusedUnread) {
  test::TempDir dir;
  // 1 << 20 is 1048576: a file of exactly that many bytes is read whole, and one byte more is
  // refused with no bytes.
  const std::size_t limit = std::size_t{1} << 20;
  const ConfigFile atLimit = ReadConfigFile(dir.Write("max.xml", std::string(limit, ' ')).string());
  EXPECT_EQ(atLimit.error, "");
  EXPECT_EQ(atLimit.bytes.size(), limit);
  const ConfigFile over = ReadConfigFile(dir.Write("big.xml", std::string(limit + 1, ' ')).string());
  EXPECT_EQ(over.error, "larger than 1 MiB");
  EXPECT_TRUE(over.bytes.empty());
}

}  // namespace
}  // namespace kelmir
