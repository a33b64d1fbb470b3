/*
 * Checks how Selected narrows the HID interfaces present to those that a DeviceSelection of path
 * and serial names, and how a selection prints as command-line options. Each table case gives the
 * interfaces present, the selection and the paths expected, in order, and compares them through
 * Paths.
 */
#include <gtest/gtest.h>

#include "device/selection.hpp"

namespace kelmir {
namespace {

// Reduces the interfaces to their paths, in the order Selected returns them, so one EXPECT_EQ
// checks both which interfaces come back and their order.
std::vector<std::string> Paths(const std::vector<HidInterfaceInfo>& list) {
  std::vector<std::string> out;
  for (const HidInterfaceInfo& i : list) out.push_back(i.path);
  return out;
}

// Zero, one and several interfaces, with and without a path or serial.
TEST(DeviceSelection, TakesTheInterfacesItNames) {
  const HidInterfaceInfo a{"/dev/hidraw0", 0x1209, 1, L"SIM0001", L"Kelmir", L"Boot"};
  const HidInterfaceInfo b{"/dev/hidraw1", 0x1209, 1, L"SIM0002", L"Kelmir", L"Boot"};
  const HidInterfaceInfo noSerial{"/dev/hidraw2", 0x1209, 1, L"", L"", L""};
  // The raw string keeps the single backslashes a Windows device path carries; the cases below
  // also try it with every backslash doubled, and with only some doubled.
  const HidInterfaceInfo windows{R"(\\?\hid#vid_1209&pid_0001#1&sim)", 0x1209, 1, L"SIM3", L"", L""};
  struct Case {
    const char* name;
    std::vector<HidInterfaceInfo> present;
    DeviceSelection selection;
    std::vector<std::string> selected;
  };
  // An empty path or serial constrains nothing, so a default selection takes every interface
  // present. When both are set, one interface must match both, which is why a path and a serial of
  // two different devices yield none. A serial must equal the interface's serial whole: "SIM000"
  // matches neither "SIM0001" nor "SIM0002".
  const Case cases[] = {
      {"nothing present", {}, {}, {}},
      {"one, no selection", {a}, {}, {"/dev/hidraw0"}},
      {"several, no selection: all of them", {a, b, noSerial}, {}, {"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2"}},
      {"by path", {a, b}, {"/dev/hidraw1", L""}, {"/dev/hidraw1"}},
      {"by serial", {a, b}, {"", L"SIM0001"}, {"/dev/hidraw0"}},
      {"path and serial of one device", {a, b}, {"/dev/hidraw1", L"SIM0002"}, {"/dev/hidraw1"}},
      {"path and serial of two devices", {a, b}, {"/dev/hidraw1", L"SIM0001"}, {}},
      {"unknown path", {a, b}, {"/dev/hidraw9", L""}, {}},
      {"a serial is matched whole", {a, b}, {"", L"SIM000"}, {}},
      {"an empty serial is no selection", {noSerial}, {"", L""}, {"/dev/hidraw2"}},
      // A Windows path, as the system gives it and as a line shows it, backslashes escaped.
      {"a path as given", {a, windows}, {R"(\\?\hid#vid_1209&pid_0001#1&sim)", L""}, {windows.path}},
      {"a path as shown", {a, windows}, {R"(\\\\?\\hid#vid_1209&pid_0001#1&sim)", L""}, {windows.path}},
      {"a path half escaped", {a, windows}, {R"(\\\?\hid#vid_1209&pid_0001#1&sim)", L""}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Paths(Selected(c.present, c.selection)), c.selected) << c.name;
  }
}

TEST(DeviceSelection, DescribesItselfAsTheOptionsThatMakeIt) {
  // A default selection, with an empty path and an empty serial, counts as one that takes any
  // interface.
  EXPECT_TRUE(DeviceSelection{}.Any());
  EXPECT_EQ((DeviceSelection{"/dev/hidraw1", L""}).Describe(), L"--device /dev/hidraw1");
  EXPECT_EQ((DeviceSelection{"", L"SIM0002"}).Describe(), L"--serial SIM0002");
  EXPECT_EQ((DeviceSelection{"/dev/hidraw1", L"SIM0002"}).Describe(),
            L"--device /dev/hidraw1 --serial SIM0002");
}

}  // namespace
}  // namespace kelmir
