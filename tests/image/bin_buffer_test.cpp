/*
 * Tests CBinBuffer::LoadFile, which reads a regular file whole into the buffer and leaves Bytes
 * null and Length zero on every failure. Paths are opened by their raw bytes. Anything that is not
 * a regular file, a FIFO among them, is refused after a look at it rather than opened. With a read
 * limit, a longer file is only measured: FileLength reports its size while nothing is read, and a
 * size past the int32 range fails the load.
 */
#include "image/bin_buffer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fixtures.hpp"
#include "tests/support/special_files.hpp"

namespace kelmir {
namespace {

TEST(BinBuffer, LoadsTheWholeFile) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 255};
  CBinBuffer image;
  ASSERT_TRUE(image.LoadFile(dir.Write("a.bin", bytes).string()));
  EXPECT_EQ(image.Length(), 5);
  EXPECT_EQ(std::vector<std::uint8_t>(image.View().begin(), image.View().end()), bytes);
}

TEST(BinBuffer, AFailedLoadLeavesItEmpty) {
  test::TempDir dir;
  const auto good = dir.Write("good.bin", std::vector<std::uint8_t>{1, 2});
  const auto empty = dir.Write("empty.bin", std::vector<std::uint8_t>{});
  // A good load comes first so each case proves that failing empties the buffer; the cases are an
  // empty file, a missing one and a directory.
  for (const auto& bad : {empty, dir.Path() / "missing.bin", dir.Path()}) {
    CBinBuffer image;
    ASSERT_TRUE(image.LoadFile(good.string()));
    EXPECT_FALSE(image.LoadFile(bad.string())) << bad;
    EXPECT_EQ(image.Length(), 0);
    EXPECT_EQ(image.Bytes(), nullptr);
  }
}

TEST(BinBuffer, NonAsciiPath) {
  test::TempDir dir;
  const auto path = dir.Write("韌體.bin", std::vector<std::uint8_t>{9});
  CBinBuffer image;
  EXPECT_TRUE(image.LoadFile(path.string()));
}

// A name that is not UTF-8 opens that file, not the one whose name has U+FFFD in its place.
TEST(BinBuffer, APathIsOpenedByItsBytes) {
  test::TempDir dir;
  // 0xFF is not valid UTF-8, and the second file carries U+FFFD in its place, so a lossy
  // conversion of the path would load the two-byte file instead.
  const auto named = dir.Write("fw\xFF.bin", std::vector<std::uint8_t>{1});
  dir.Write("fw\xEF\xBF\xBD.bin", std::vector<std::uint8_t>{2, 2});
  CBinBuffer image;
  ASSERT_TRUE(image.LoadFile(named.string()));
  EXPECT_EQ(std::vector<std::uint8_t>(image.View().begin(), image.View().end()),
            std::vector<std::uint8_t>{1});
}

TEST(BinBuffer, OnlyARegularFileIsLoaded) {
  test::TempDir dir;
  for (const test::SpecialFile& file : test::NonRegularFiles(dir)) {
    CBinBuffer image;
    ASSERT_TRUE(image.LoadFile(dir.Write("good.bin", std::vector<std::uint8_t>{1, 2}).string()));
    // loaded starts true, so the check below passes only if LoadFile actually returned false.
    bool loaded = true;
    // A load that blocks on a special file would hang the test, so it runs under a ten-second
    // bound.
    const bool returned = test::ReturnsWithin(
        std::chrono::seconds(10), [&] { loaded = image.LoadFile(file.path.string()); },
        dir.Path() / "fifo");
    ASSERT_TRUE(returned) << file.name << ": loading blocked";
    EXPECT_FALSE(loaded) << file.name;
    EXPECT_EQ(image.Bytes(), nullptr) << file.name;
    EXPECT_EQ(image.FileLength(), 0) << file.name;
  }
}

// Opening some files acts on them: a FIFO's writer is released, a tape rewinds.
TEST(BinBuffer, ANonRegularFileIsLookedAtNotOpened) {
  test::TempDir dir;
  CBinBuffer image;
  bool loaded = true;
  EXPECT_FALSE(test::OpensFifo(dir, [&](const std::string& fifo) { loaded = image.LoadFile(fifo); }))
      << "the image was opened before a look at it showed a FIFO";
  EXPECT_FALSE(loaded);
}

// Sparse files: nothing of them is on disk.
TEST(BinBuffer, AFileLongerThanTheReadLimitIsMeasuredNotRead) {
  test::TempDir dir;
  struct Case {
    std::uintmax_t length;
    bool loaded;
    std::int32_t fileLength;
  };
  // With a limit of 0x2D000, a file one byte over it is measured but not read. 0x7FFFFFFF is the
  // largest length an int32 FileLength holds; 0x80000000 exceeds it, so that load fails and
  // reports 0.
  const Case cases[] = {
      {0x7FFFFFFF, true, 0x7FFFFFFF},  // the longest length a load can report
      {0x80000000, false, 0},          // 2 GiB can't be opened at all
      {0x2D001, true, 0x2D001},
  };
  for (const Case& c : cases) {
    const auto path = dir.Path() / "long.bin";
    // Rewriting the file empty before each resize makes every case start from length zero.
    dir.Write("long.bin", std::vector<std::uint8_t>{});
    std::filesystem::resize_file(path, c.length);
    CBinBuffer image;
    EXPECT_EQ(image.LoadFile(path.string(), 0x2D000), c.loaded) << c.length;
    EXPECT_EQ(image.Bytes(), nullptr) << c.length;
    EXPECT_EQ(image.Length(), 0) << c.length;
    EXPECT_EQ(image.FileLength(), c.fileLength) << c.length;
  }
  // Up to the limit the file is read as before.
  CBinBuffer image;
  // A file of exactly the 16-byte limit is still read whole, so the limit is inclusive.
  ASSERT_TRUE(image.LoadFile(dir.Write("fit.bin", std::vector<std::uint8_t>(16, 7)).string(), 16));
  EXPECT_EQ(image.Length(), 16);
  EXPECT_EQ(image.FileLength(), 16);
}

}  // namespace
}  // namespace kelmir
