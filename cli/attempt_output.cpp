/*
 * Shows an attempt's device and result through the command line's Output. With one device, each
 * event goes straight to the output. With several devices, OnEnded keeps the result under the
 * mutex and ReportEnd takes it with std::exchange, so a stored result is told at most once,
 * whether its end was abandoned or the run's summary asks for it. ChannelsFor builds each
 * attempt's HID channel and wraps it in a VerboseChannel under -v.
 */
#include "cli/attempt_output.hpp"

#include <cstdio>
#include <utility>

#include "cli/verbose_channel.hpp"
#include "common/text.hpp"
#include "device/hid_device.hpp"

namespace kelmir::cli {

void OutputObserver::Name(const HidInterfaceInfo& device) {
  // Only a lone device is named this way; one among several already carries its path in its own
  // lines.
  if (path_ || device.path.empty()) return;
  output_.SetDevice(EscapeControls(Utf8ToWide(device.path)));
}

void OutputObserver::OnEnded(const AttemptEnd& end) {
  SurfaceObserver::OnEnded(end);
  if (!path_) {
    output_.Ended(end.result, end.device.path.empty() ? std::nullopt
                                                      : std::optional<std::string>(end.device.port));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    untold_ = end.result;
    port_ = end.device.port;
  }
  // An abandoned attempt reports at once, because the summary that would otherwise call ReportEnd
  // may never come.
  if (end.abandoned) ReportEnd();
}

void OutputObserver::ReportEnd() {
  std::optional<UpdateResult> result;
  std::string port;
  {
    std::lock_guard lock(mutex_);
    result = std::exchange(untold_, std::nullopt);
    port = port_;
  }
  if (result) output_.DeviceEnded(*path_, *result, port);
}

ChannelFactory ChannelsFor(bool verbose, bool nameDevice) {
  return [verbose, nameDevice](const DeviceSelection& selection) -> std::unique_ptr<DeviceChannel> {
    auto hid = std::make_unique<CHIDDevice>();
    hid->Select(selection);
    if (!verbose) return hid;
    return std::make_unique<VerboseChannel>(std::move(hid), stderr,
                                            nameDevice ? EscapeControlsUtf8(selection.path) : "");
  };
}

}  // namespace kelmir::cli
