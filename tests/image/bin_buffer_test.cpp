#include "image/bin_buffer.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "tests/support/fixtures.hpp"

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

}  // namespace
}  // namespace kelmir
