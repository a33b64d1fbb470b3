/*
 * Decides which enumerated HID interfaces a DeviceSelection takes, and turns a selection back into
 * the options that made it. Matches holds path, port and serial criteria together, each empty
 * criterion matching anything. Selected keeps the matches in their input order.
 */
#include "device/selection.hpp"

#include "common/text.hpp"

namespace kelmir {

// The path as the system gives it, or as `list` shows it: every Windows path starts "\\?\",
// which a line shows as "\\\\?\\".
bool DeviceSelection::Matches(const HidInterfaceInfo& info) const {
  // Each text criterion compares both the raw value and its escaped form, so a value copied from a
  // listing matches as well as one taken from the system.
  const bool pathMatches = path.empty() || path == info.path ||
                           path == EscapeControlsUtf8(info.path, Tabs::Escape);
  const bool portMatches = port.empty() || port == info.port ||
                           port == EscapeControlsUtf8(info.port, Tabs::Escape);
  return pathMatches && portMatches && (serial.empty() || serial == info.serial);
}

std::wstring DeviceSelection::Describe() const {
  std::wstring out;
  if (!path.empty()) out += L"--device " + Utf8ToWide(path);
  // Each option after the first gets a leading space, so serial plus port reads "--serial S --port
  // P"; the serial is already wide and needs no conversion.
  if (!serial.empty()) out += (out.empty() ? L"--serial " : L" --serial ") + serial;
  if (!port.empty()) out += (out.empty() ? L"--port " : L" --port ") + Utf8ToWide(port);
  return out;
}

std::vector<HidInterfaceInfo> Selected(const std::vector<HidInterfaceInfo>& interfaces,
                                       const DeviceSelection& selection) {
  std::vector<HidInterfaceInfo> out;
  for (const HidInterfaceInfo& i : interfaces) {
    if (selection.Matches(i)) out.push_back(i);
  }
  return out;
}

}  // namespace kelmir
