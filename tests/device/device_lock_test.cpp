#include "device/device_lock.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

class DeviceLockTest : public ::testing::Test {
 protected:
  // Whether another process can take the lock now (util-linux flock exits 1 when it can't).
  bool FreeForAnotherProcess() const {
    return test::RunProcess({"/usr/bin/flock", "--nonblock", node, "true"}).exitCode == 0;
  }

  test::TempDir dir;
  std::string node = dir.Write("hidraw0", std::string()).string();
};

TEST_F(DeviceLockTest, ASecondLockOnOneNodeIsBusyUntilTheFirstEnds) {
  {
    const DeviceLock first = DeviceLock::TryLock(node);
    ASSERT_TRUE(first.Held());
    EXPECT_EQ(first.Error(), 0);
    EXPECT_FALSE(first.Busy());

    // Its own open of the node: a conflict even within one process.
    const DeviceLock second = DeviceLock::TryLock(node);
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(second.Busy());
    EXPECT_EQ(second.Error(), EWOULDBLOCK);
    EXPECT_FALSE(FreeForAnotherProcess());
  }
  EXPECT_TRUE(FreeForAnotherProcess());
  EXPECT_TRUE(DeviceLock::TryLock(node).Held());
}

TEST_F(DeviceLockTest, AMissingNodeIsNotBusy) {
  const DeviceLock lock = DeviceLock::TryLock((dir.Path() / "hidraw9").string());
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(lock.Busy());
  EXPECT_EQ(lock.Error(), ENOENT);
  EXPECT_FALSE(DeviceLock().Held());
}

TEST_F(DeviceLockTest, MovingHandsTheLockOver) {
  DeviceLock first = DeviceLock::TryLock(node);
  DeviceLock moved = std::move(first);
  EXPECT_TRUE(moved.Held());
  EXPECT_FALSE(first.Held());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_TRUE(DeviceLock::TryLock(node).Busy()) << "the move released the lock";

  // Assigning over a held lock releases it.
  const std::string other = dir.Write("hidraw1", std::string()).string();
  DeviceLock target = DeviceLock::TryLock(other);
  ASSERT_TRUE(target.Held());
  target = std::move(moved);
  EXPECT_TRUE(target.Held());
  EXPECT_TRUE(DeviceLock::TryLock(other).Held());
  EXPECT_TRUE(DeviceLock::TryLock(node).Busy());

  target = DeviceLock();
  EXPECT_TRUE(FreeForAnotherProcess());
}

}  // namespace
}  // namespace kelmir
