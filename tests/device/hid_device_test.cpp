#include "device/hid_device.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

namespace kelmir {
namespace {

TEST(IdsMatch, Table) {
  struct Case {
    const char* name;
    std::int32_t requestedVid;
    std::int32_t requestedPid;
    std::uint16_t vid;
    std::uint16_t pid;
    bool expected;
  };
  const Case cases[] = {
      {"same ids", 0x1209, 0x0001, 0x1209, 0x0001, true},
      {"highest 16-bit ids", 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, true},
      {"other product id", 0x1209, 0x0001, 0x1209, 0x0002, false},
      {"other vendor id", 0x1209, 0x0001, 0x1208, 0x0001, false},
      {"vendor id above 0xFFFF", 0x11209, 0x0001, 0x1209, 0x0001, false},
      {"product id above 0xFFFF", 0x1209, 0x10001, 0x1209, 0x0001, false},
      {"0x10000 is not 0", 0x10000, 0x10000, 0x0000, 0x0000, false},
      {"unreadable vendor id", -1, 0x0001, 0xFFFF, 0x0001, false},
      {"unreadable product id", 0x1209, -1, 0x1209, 0xFFFF, false},
      {"most negative", INT_MIN, INT_MIN, 0x0000, 0x0000, false},
      {"0 is not any vendor", 0, 0x0001, 0x1209, 0x0001, false},
      {"0 is not any product", 0x1209, 0, 0x1209, 0x0001, false},
      {"0 matches an id of 0", 0, 0, 0x0000, 0x0000, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdsMatch(c.requestedVid, c.requestedPid, c.vid, c.pid), c.expected) << c.name;
  }
}

// Ids that no interface can carry, so these hold whatever HID devices this machine has.
TEST(CHIDDevice, ClosedChannel) {
  CHIDDevice device;
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.TimeoutMs(), 5000u);

  EXPECT_EQ(device.OpenDevice(-1, 0x10000, 250), OpenResult::NotFound);
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.TimeoutMs(), 250u);
  EXPECT_EQ(device.DeniedPath(), "");

  EXPECT_EQ(device.WriteReport(Report{}), IoResult::TimedOut);
  Report reply;
  reply.fill(0xAA);
  EXPECT_EQ(device.ReadReport(reply), IoResult::TimedOut);
  EXPECT_EQ(reply, Report{});

  CHIDDevice moved = std::move(device);
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_EQ(moved.TimeoutMs(), 250u);
}

TEST(ListInterfaces, UnmatchableIdsListNothing) {
  EXPECT_TRUE(ListInterfaces(-1, -1).empty());
  EXPECT_TRUE(ListInterfaces(0x10000, 0x10000).empty());
}

}  // namespace
}  // namespace kelmir
