#pragma once
// Which of the interfaces with the device's ids the operator means: by node path, by serial
// number, by USB port, or any.

#include <cstdint>
#include <string>
#include <vector>

namespace kelmir {

struct HidInterfaceInfo {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::wstring serial;
  std::wstring manufacturer;
  std::wstring product;
  bool mayOpen = true;  // false when the node refuses this user reading and writing it
  // Where it is plugged in, stable across replugs: the USB device's name in sysfs ("1-2.3", bus
  // and port chain) on Linux, the location path on Windows; empty when not known.
  std::string port{};
};

struct DeviceSelection {
  std::string path;    // empty: any path; else as the system gives it or as a line shows it
  std::wstring serial; // empty: any serial number
  std::string port{};  // empty: any port

  bool Any() const { return path.empty() && serial.empty() && port.empty(); }
  bool Matches(const HidInterfaceInfo& info) const;
  // The options that make this selection, as the operator typed them ("--serial SIM0002").
  std::wstring Describe() const;
};

// The interfaces the selection takes, in enumeration order.
std::vector<HidInterfaceInfo> Selected(const std::vector<HidInterfaceInfo>& interfaces,
                                       const DeviceSelection& selection);

}  // namespace kelmir
