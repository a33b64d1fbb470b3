#pragma once
// Which of the interfaces with the device's ids the operator means: by node path, by serial
// number, or any.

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
  std::string port{};  // the USB port path; empty when the system gives none
};

struct DeviceSelection {
  std::string path;    // empty: any path; else as the system gives it or as a line shows it
  std::wstring serial; // empty: any serial number

  bool Any() const { return path.empty() && serial.empty(); }
  bool Matches(const std::string& interfacePath, const std::wstring& interfaceSerial) const;
  bool Matches(const HidInterfaceInfo& info) const { return Matches(info.path, info.serial); }
  // The options that make this selection, as the operator typed them ("--serial SIM0002").
  std::wstring Describe() const;
};

// The interfaces the selection takes, in enumeration order.
std::vector<HidInterfaceInfo> Selected(const std::vector<HidInterfaceInfo>& interfaces,
                                       const DeviceSelection& selection);

}  // namespace kelmir
