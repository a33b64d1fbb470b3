#pragma once
// Updating several devices at once, each on its own worker and channel: every device present
// (update --all), or every device as it is plugged in until the operator stops (station).

#include "cli/devices.hpp"
#include "cli/output.hpp"
#include "cli/station_image.hpp"
#include "cli/stop_signal.hpp"
#include "image/bin_buffer.hpp"
#include "update/attempt.hpp"
#include "update/update_history.hpp"

namespace kelmir::cli {

// What every device of a run is given, and where each update is recorded.
struct Firmware {
  const UpdaterConfig& config;
  const CBinBuffer& image;  // has passed verification
  const ImageIdentity& identity;
  const UpdateHistory& history;
  ChannelFactory channels;
  bool skipCurrent = false;  // leave a device at the image's versions alone
};

// 0 only if every device was updated; 128 + the signal when one was interrupted.
int UpdateAll(const Firmware& firmware, const DeviceChoice& choice, Output& output,
              StopSignals& stop);
// Until a signal; then "Stopped: N updated, M failed", and 0 when none failed, 1 when one
// failed, 128 + the signal when one was cut short.
// `image` is looked at again at each arrival: a board is flashed with the image its record names.
int RunStation(const Firmware& firmware, StationImage& image, const DeviceChoice& choice,
               Output& output, StopSignals& stop);

}  // namespace kelmir::cli
