#pragma once
// Connect: open the device and put it into upgrade mode with the start command, telling the
// operator what failed.

#include <functional>
#include <string>

#include "common/sink.hpp"
#include "config/updater_config.hpp"
#include "device/protocol.hpp"
#include "update/known_device.hpp"

namespace kelmir {

struct [[nodiscard]] ConnectResult {
  bool connected = false;
  std::wstring versions;  // the start reply's version list
  std::wstring failure;   // the line that ended a failed Connect, and its number (0: none)
  int failureNumber = 0;
  FailureCause cause = FailureCause::None;  // of the start command's last attempt
  std::string reason;     // why the last write or read of the start command failed
};

// Tells the operator every failure before it returns, not saying less of the device than
// `known`; `opened` is called once the device is open, before the start command. With
// `saysFound`, a device in use or refused is told as found, by its node, rather than with the
// line of a device not found.
ConnectResult ConnectDevice(DeviceChannel& device, const UpdaterConfig& config,
                            OperatorSurface& surface, const std::function<void()>& opened = {},
                            KnownDevice known = {}, bool saysFound = false);

}  // namespace kelmir
