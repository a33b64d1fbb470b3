#include "update/image_versions.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/support/fixtures.hpp"

namespace kelmir {
namespace {

// The image's versions, read where the description places them, against a device's list.
TEST(ImageVersions, ComparesEverySectionsVersionByte) {
  const UpdaterConfig config = test::TiledConfig({0x100, 0x100});
  const test::TempDir dir;
  CBinBuffer image;
  ASSERT_TRUE(image.LoadFile(dir.Write("fw.bin", test::MakeImage(config, {4, 200})).string()));
  const auto versions = ImageVersions(config, image);
  ASSERT_TRUE(versions.has_value());
  EXPECT_EQ(*versions, L"4-200");

  struct Case {
    const wchar_t* device;
    bool current;
  };
  const Case cases[] = {{L"4-200", true}, {L"4-201", false}, {L"3-200", false},
                        {L"4", false},    {L"4-200-0", false}, {L"", false}};
  for (const Case& c : cases) EXPECT_EQ(AtImageVersions(c.device, versions), c.current) << c.device;
  EXPECT_FALSE(AtImageVersions(L"4-200", std::nullopt)) << "no image versions: never current";

  // A version address past the image's end (an image that failed verification): none.
  UpdaterConfig outside = config;
  outside.sections[1].verAddr = 0x400;
  EXPECT_FALSE(ImageVersions(outside, image).has_value());
  EXPECT_FALSE(ImageVersions(UpdaterConfig{}, image).has_value());
}

}  // namespace
}  // namespace kelmir
