// One updater per device on Windows: a named lock derived from the device path.
#include "device/device_lock.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

namespace kelmir {
namespace {

// Unique per run, so that a lock left by another test program can't interfere.
std::string DevicePath(const char* tail) {
  return "\\\\?\\hid#vid_1209&pid_0001#" + std::to_string(GetCurrentProcessId()) + "#" + tail;
}

TEST(WindowsDeviceLock, ASecondLockOnTheDeviceIsBusyUntilTheFirstEnds) {
  const std::string path = DevicePath("a");
  {
    DeviceLock first = DeviceLock::TryLock(path);
    ASSERT_TRUE(first.Held()) << first.Error();
    const DeviceLock second = DeviceLock::TryLock(path);
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(second.Busy());
    // Windows compares device paths without regard to case.
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(DeviceLock::TryLock(upper).Busy());
    EXPECT_TRUE(DeviceLock::TryLock(DevicePath("b")).Held());

    DeviceLock moved = std::move(first);
    EXPECT_TRUE(moved.Held());
    EXPECT_TRUE(DeviceLock::TryLock(path).Busy());  // the move released nothing
  }
  const DeviceLock again = DeviceLock::TryLock(path);
  EXPECT_TRUE(again.Held());
  EXPECT_FALSE(again.Busy());
  EXPECT_EQ(again.Error(), 0);
}

// A device opened on one thread may be closed on another, after the first thread ended: the lock
// is held and released all the same (a mutex would belong to the thread, and be abandoned).
TEST(WindowsDeviceLock, BelongsToNoThread) {
  const std::string path = DevicePath("c");
  DeviceLock taken;
  std::thread([&] {
    taken = DeviceLock::TryLock(path);
  }).join();
  ASSERT_TRUE(taken.Held());
  EXPECT_TRUE(DeviceLock::TryLock(path).Busy());  // on this thread
  std::thread([&] {
    EXPECT_TRUE(DeviceLock::TryLock(path).Busy());
    taken = DeviceLock();
  }).join();
  EXPECT_TRUE(DeviceLock::TryLock(path).Held());
}

}  // namespace
}  // namespace kelmir
