/*
 * Table tests of the device layer that need no hardware. IdsMatch compares requested signed ids
 * with an interface's 16-bit ids. OpenFailures folds each matching interface's open error into one
 * verdict and path. A CHIDDevice and ListInterfaces are given ids no interface can carry, which
 * shows how a closed channel behaves on any machine.
 */
#include "device/hid_device.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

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
  // Requested ids are int32, so an unreadable id (-1) or one above 0xFFFF can be passed. Such ids
  // must never match rather than be cut to 16 bits (0x10000 against 0), and 0 matches only an id
  // of 0, never acting as a wildcard.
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

TEST(OpenFailures, Verdict) {
  constexpr int kLocked = -1;  // the node's lock is held by another updater
  struct Case {
    const char* name;
    std::vector<int> errors;  // of the matching interfaces, in enumeration order
    OpenResult expected;
    std::string path;  // the denied or busy path
  };
  // A busy interface wins over every other error and keeps the first busy path. Otherwise, EACCES
  // or EPERM on every match gives AccessDenied with the first path. Any other error, errno 0, or
  // no match at all gives NotFound.
  const Case cases[] = {
      {"nothing matched", {}, OpenResult::NotFound, ""},
      {"one refused", {EACCES}, OpenResult::AccessDenied, "/dev/hidraw0"},
      {"all refused, first path kept", {EPERM, EACCES}, OpenResult::AccessDenied, "/dev/hidraw0"},
      {"not a hidraw node", {ENOTTY}, OpenResult::NotFound, ""},
      {"refused, then gone", {EACCES, ENOENT}, OpenResult::NotFound, ""},
      {"gone, then refused", {ENOENT, EACCES}, OpenResult::NotFound, ""},
      {"errno left unset", {0}, OpenResult::NotFound, ""},
      {"one in use", {kLocked}, OpenResult::Busy, "/dev/hidraw0"},
      {"gone, then in use", {ENOENT, kLocked}, OpenResult::Busy, "/dev/hidraw1"},
      {"refused, then in use", {EACCES, kLocked}, OpenResult::Busy, "/dev/hidraw1"},
      {"in use, then refused", {kLocked, EACCES}, OpenResult::Busy, "/dev/hidraw0"},
      {"both in use, first path kept", {kLocked, kLocked}, OpenResult::Busy, "/dev/hidraw0"},
  };
  for (const Case& c : cases) {
    OpenFailures failures;
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      const std::string path = "/dev/hidraw" + std::to_string(i);
      // kLocked is not an errno, so it goes to AddBusy instead of Add.
      if (c.errors[i] == kLocked) {
        failures.AddBusy(path);
      } else {
        failures.Add(c.errors[i], path);
      }
    }
    EXPECT_EQ(failures.Verdict(), c.expected) << c.name;
    if (c.expected == OpenResult::AccessDenied) {
      EXPECT_EQ(failures.DeniedPath(), c.path) << c.name;
    }
    if (c.expected == OpenResult::Busy) {
      EXPECT_EQ(failures.BusyPath(), c.path) << c.name;
    }
  }
}

// Ids that no interface can carry, so these hold whatever HID devices this machine has.
TEST(CHIDDevice, ClosedChannel) {
  CHIDDevice device;
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.TimeoutMs(), 5000u);

  // The timeout is taken from the call even when nothing opens: 5000 before, 250 after.
  EXPECT_EQ(device.OpenDevice(-1, 0x10000, 250), OpenResult::NotFound);
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.TimeoutMs(), 250u);
  EXPECT_EQ(device.DeniedPath(), "");

  const IoResult written = device.WriteReport(Report{});
  EXPECT_EQ(written.status, IoStatus::Failed);
  EXPECT_EQ(written.reason, "no device is open");
  Report reply;
  // The buffer is filled first, so the check proves that a failed read clears it to zeros.
  reply.fill(0xAA);
  EXPECT_EQ(device.ReadReport(reply).status, IoStatus::Failed);
  EXPECT_EQ(reply, Report{});

  // The moved-to channel keeps the 250 ms timeout and stays closed.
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
