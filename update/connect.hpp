#pragma once
// Connect: open the device and put it into upgrade mode with the start command, telling the
// operator what failed.

#include <functional>
#include <string>

#include "common/sink.hpp"
#include "config/updater_config.hpp"
#include "device/report_channel.hpp"

namespace kelmir {

struct [[nodiscard]] ConnectResult {
  bool connected = false;
  std::wstring versions;  // the start reply's version list
  std::wstring failure;   // the line that ended a failed Connect, and its number (0: none)
  int failureNumber = 0;
  std::string reason;     // why the last write or read of the start command failed
};

// Tells the operator every failure before it returns; `opened` is called once the device is
// open, before the start command.
ConnectResult ConnectDevice(DeviceChannel& device, const UpdaterConfig& config,
                            OperatorSurface& surface, const std::function<void()>& opened = {});

}  // namespace kelmir
