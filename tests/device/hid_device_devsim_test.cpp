// CHIDDevice opening kelmir-devsim's emulated hidraw node: the node's lock, and the path named
// when a matching interface does not open. Run as a whole under kelmir-devsim by CTest.

#include <gtest/gtest.h>
#include <hidapi.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/log_lines.hpp"
#include "config/load_config.hpp"
#include "device/device_lock.hpp"
#include "device/hid_device.hpp"
#include "tests/support/recording_sink.hpp"
#include "update/updater.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::wstring>;

// Each test starts from the configured ids and the one hidraw node the emulator provides for them;
// SetUp fails if not exactly one interface matches.
class UnderDevsim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("UMOCKDEV_DIR"), nullptr) << "run under kelmir-devsim by CTest";
    test::RecordingSink ignored;
    // Config messages go to a sink that is thrown away, because only the loaded ids are needed.
    ASSERT_TRUE(LoadConfig(config, ignored, false));
    const auto found = ListInterfaces(config.vid, config.pid);
    ASSERT_EQ(found.size(), 1u);
    node = found[0].path;
  }

  // Every open in these tests uses the configured ids and a 1000 ms timeout.
  OpenResult Open(CHIDDevice& device) const {
    return device.OpenDevice(config.vid, config.pid, 1000);
  }

  UpdaterConfig config;
  std::string node;
};

TEST_F(UnderDevsim, ALockedNodeIsBusyAndNeverOpened) {
  int opens = 0;
  // The opener replaces the library's open, so the test can count how many nodes reach it.
  CHIDDevice device([&opens](const char* path) {
    ++opens;
    return hid_open_path(path);
  });
  // A lock held in this process makes the node busy for the device, just as another updater's lock
  // would.
  DeviceLock other = DeviceLock::TryLock(node);
  ASSERT_TRUE(other.Held());

  EXPECT_EQ(Open(device), OpenResult::Busy);
  EXPECT_EQ(device.BusyPath(), node);
  EXPECT_EQ(device.DeniedPath(), "");
  EXPECT_FALSE(device.IsOpen());
  // Busy is decided before the opener is called, so a held node is never handed to the library.
  EXPECT_EQ(opens, 0) << "the library opened a node another updater holds";

  // Assigning an empty lock releases the one that was held.
  other = DeviceLock();
  EXPECT_EQ(Open(device), OpenResult::Opened);
  EXPECT_EQ(device.BusyPath(), "");
  EXPECT_EQ(opens, 1);
}

// A closed standard stream would hand its descriptor to the lock or the device: nothing opens
// then, whichever of the three it is.
TEST_F(UnderDevsim, NothingOpensWhileAStandardStreamIsClosed) {
  for (int stream = 0; stream <= 2; ++stream) {
    SCOPED_TRACE(stream);
    int opens = 0;
    CHIDDevice device([&opens](const char* path) {
      ++opens;
      return hid_open_path(path);
    });
    // The stream is saved and then closed, so the next descriptor opened would take its number.
    const int saved = dup(stream);
    ASSERT_GE(saved, 3);
    close(stream);
    const OpenResult result = Open(device);
    // The stream is restored before the expectations, so a failed check can't leave the rest of
    // the test without it.
    ASSERT_EQ(dup2(saved, stream), stream);
    close(saved);
    EXPECT_EQ(result, OpenResult::NotFound);
    EXPECT_EQ(opens, 0);
    // A NotFound here must leave no lock behind on the node.
    EXPECT_FALSE(DeviceLock::TryLock(node).Busy()) << "the lock was taken";
    ASSERT_EQ(device.OpenErrors().size(), 1u);
    EXPECT_NE(device.OpenErrors()[0].find("standard stream"), std::string::npos);
    EXPECT_EQ(Open(device), OpenResult::Opened) << "once the stream is back, the device opens";
  }
}

TEST_F(UnderDevsim, AnOpenChannelHoldsTheLockUntilItCloses) {
  // first outlives second's scope, so the last open shows that second's destructor freed the lock.
  CHIDDevice first;
  {
    CHIDDevice second;
    ASSERT_EQ(Open(first), OpenResult::Opened);
    EXPECT_EQ(Open(second), OpenResult::Busy);
    EXPECT_TRUE(DeviceLock::TryLock(node).Busy());
    EXPECT_EQ(Open(first), OpenResult::Opened) << "reopening must not trip over its own lock";

    // A failed open closes the device, and its lock goes with it.
    EXPECT_EQ(first.OpenDevice(-1, -1, 1000), OpenResult::NotFound);
    // After first's failed open, second can take the node, and first is now the one refused as
    // Busy.
    EXPECT_EQ(Open(second), OpenResult::Opened);
    EXPECT_EQ(Open(first), OpenResult::Busy);
  }
  EXPECT_EQ(Open(first), OpenResult::Opened) << "a destroyed channel released its lock";
}

// A busy node makes Connect fail with a message that names the node, and Connect succeeds once the
// lock is gone.
TEST_F(UnderDevsim, ConnectNamesTheNodeAnotherUpdaterHolds) {
  CHIDDevice device;
  test::RecordingSink sink;
  // The updater drives this device and reports to the recording sink, so the test sees both the
  // message box and the log lines.
  Updater updater(device, sink);
  updater.UseConfiguration(config);
  DeviceLock other = DeviceLock::TryLock(node);
  ASSERT_TRUE(other.Held());

  EXPECT_FALSE(updater.Connect());
  const std::wstring wideNode(node.begin(), node.end());
  const std::wstring inUse = L"Another " + config.deviceName +
                             L" Updater window or kelmir-cli command is using the device " +
                             wideNode + L": close it, then connect again.";
  // A busy node gives the box the usual not-found text plus a paragraph naming the node, and gives
  // the log the short line followed by that paragraph.
  Lines events = {L"box: Can't find device, Please connect device!\n\n" + inUse,
                  L"log: Can't find device"};
  // The log's lines fit its width.
  for (const std::wstring& line : LogLines(inUse)) events.push_back(L"log: " + line);
  EXPECT_EQ(sink.Events(), events);

  other = DeviceLock();
  sink.Clear();
  // Once the lock is released, the same updater connects and logs the version the emulated
  // firmware reports.
  EXPECT_TRUE(updater.Connect());
  EXPECT_EQ(sink.Lines(), Lines{L"Current Device Version: FW 1-1"});
}

// Tests run as root, where no node refuses to open: the open is made to fail as it would for an
// operator without the udev rule.
TEST_F(UnderDevsim, ARefusedOpenNamesTheNodeInConnectsLine) {
  // The opener fails with a chosen errno; EACCES and EPERM count as refused and ENOENT as not
  // found.
  struct Case {
    int error;
    OpenResult expected;
  };
  for (const Case c : {Case{EACCES, OpenResult::AccessDenied}, Case{EPERM, OpenResult::AccessDenied},
                       Case{ENOENT, OpenResult::NotFound}}) {
    CHIDDevice device([&c](const char*) -> hid_device* {
      errno = c.error;
      return nullptr;
    });
    EXPECT_EQ(Open(device), c.expected) << c.error;
    // Only a refused open records the node as denied.
    EXPECT_EQ(device.DeniedPath(), c.expected == OpenResult::AccessDenied ? node : "") << c.error;
    EXPECT_FALSE(device.IsOpen());
    // Every failed candidate releases its lock, so the node is free afterwards.
    EXPECT_TRUE(DeviceLock::TryLock(node).Held()) << "a candidate that failed kept its lock";

    test::RecordingSink sink;
    Updater updater(device, sink);
    updater.UseConfiguration(config);
    EXPECT_FALSE(updater.Connect());
    const Lines lines = sink.Lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"Can't find device");
    // Only a refusal adds lines after "Can't find device", and the first of them contains the node
    // path; other failures log that line alone.
    if (c.expected == OpenResult::AccessDenied) {
      ASSERT_GE(lines.size(), 2u) << c.error;
      EXPECT_NE(lines[1].find(std::wstring(node.begin(), node.end())), std::wstring::npos)
          << "the access-denied lines must name the node first";
    } else {
      EXPECT_EQ(lines.size(), 1u) << c.error;
    }
  }
}

// The line after "Can't find device" names the one thing the operator must do, from what udev
// applied to the refused node and the user's groups.
TEST_F(UnderDevsim, ARefusedOpenSaysWhatUdevAppliedAndWhatFixesIt) {
  struct Case {
    const char* name;
    std::string user;
    std::string group;
    // These flags go straight into AccessFacts, so the advice is chosen from them together with
    // the user and group names.
    bool seat, session, account;  // AccessFacts' flags, in order
    std::wstring advice;
  };
  const std::wstring noRule =
      L"Ask the administrator of this computer to install the kelmir-cli package, which lets "
      L"users open the device, then unplug the device, plug it in again and try again.";
  // Each case pairs what udev applied with one piece of advice. The last two show that names are
  // escaped before use, a newline as \n and ESC as \x1b, so neither can start a false log line.
  const Case cases[] = {
      {"no rule applied", "op", "", false, true, true, noRule},
      {"not in the group", "op", "plugdev", true, false, false,
       L"Ask the administrator of this computer to add op to the group plugdev, then log out, "
       L"log in and try again."},
      {"a site's own rule, to its own group", "op", "jig", false, false, false,
       L"Ask the administrator of this computer to add op to the group jig, then log out, log in "
       L"and try again."},
      {"added, not logged in again", "op", "plugdev", false, false, true,
       L"op may open the device only after logging in again: log out, log in, then try again."},
      {"the seat's user only", "op", "", true, false, false,
       L"This user should be allowed, yet the system refused: ask the administrator of this "
       L"computer to check the device's permissions."},
      {"in the group, yet refused", "op", "plugdev", false, true, true,
       L"This user should be allowed, yet the system refused: ask the administrator of this "
       L"computer to check the device's permissions."},
      {"a user name that would forge a line", "op\n", "plugdev", false, false, true,
       L"op\\n may open the device only after logging in again: log out, log in, then try "
       L"again."},
      {"a group name that would forge a line", "op", "a\x1b", false, false, false,
       L"Ask the administrator of this computer to add op to the group a\\x1b, then log out, "
       L"log in and try again."},
  };
  for (const Case& c : cases) {
    std::string probed;
    // The second callback replaces the access probe, so the facts come from the case instead of
    // the system.
    CHIDDevice device(
        [](const char*) -> hid_device* {
          // Every open is refused, as it would be for a user without access.
          errno = EACCES;
          return nullptr;
        },
        [&](const std::string& path) {
          probed = path;
          return AccessFacts{path, c.user, c.group, c.seat, c.session, c.account};
        });
    test::RecordingSink sink;
    Updater updater(device, sink);
    updater.UseConfiguration(config);
    EXPECT_FALSE(updater.Connect()) << c.name;
    EXPECT_EQ(probed, node) << c.name << ": the refused node is the one probed";
    const std::wstring wideNode(node.begin(), node.end());
    // The paragraph gives the node, then the reason, then the case's advice.
    const std::wstring paragraph = L"The updater can't use the device " + wideNode +
                                   L": this user has no permission to open it. " + c.advice;
    // A failed connect produces exactly one notice, and it carries the advice.
    ASSERT_EQ(sink.Notices().size(), 1u) << c.name;
    EXPECT_EQ(sink.Notices()[0].advice, paragraph) << c.name;
    // The log holds the same words, in lines the list shows whole.
    const Lines lines = sink.Lines();
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], L"Can't find device") << c.name;
    std::wstring logged;
    // The log's wrapped lines after the first, joined with single spaces, rebuild the paragraph;
    // so wrapping breaks only at spaces and drops them.
    for (std::size_t i = 1; i < lines.size(); ++i) logged += (i > 1 ? L" " : L"") + lines[i];
    EXPECT_EQ(logged, paragraph) << c.name;
  }
}

}  // namespace
}  // namespace kelmir
