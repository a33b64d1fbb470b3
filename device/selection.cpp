#include "device/selection.hpp"

#include "common/text.hpp"

namespace kelmir {

// The path as the system gives it, or as `list` shows it: every Windows path starts "\\?\",
// which a line shows as "\\\\?\\".
bool DeviceSelection::Matches(const std::string& interfacePath,
                              const std::wstring& interfaceSerial) const {
  const bool pathMatches = path.empty() || path == interfacePath ||
                           path == EscapeControlsUtf8(interfacePath, Tabs::Escape);
  return pathMatches && (serial.empty() || serial == interfaceSerial);
}

std::wstring DeviceSelection::Describe() const {
  std::wstring out;
  if (!path.empty()) out += L"--device " + Utf8ToWide(path);
  if (!serial.empty()) out += (out.empty() ? L"--serial " : L" --serial ") + serial;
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
