#pragma once
// The bootloader with its injected faults and reply delays: what the device does with one
// host report. Pure; the harness carries out the outcome.

#include <chrono>
#include <optional>
#include <vector>

#include "devsim/bootloader.hpp"
#include "devsim/faults.hpp"

namespace kelmir::devsim {

struct DeviceTiming {
  std::chrono::milliseconds latency{0};  // every reply
  std::chrono::milliseconds late{4000};  // replies under a "late" fault
};

struct Outcome {
  std::optional<Report> reply;  // none: the device stays silent
  std::chrono::milliseconds delay{0};
  bool unplug = false;  // the device disappears; the host's write fails
  bool vanish = false;  // the device disappears once the host's write has completed
  int copies = 1;       // times the reply is sent
  bool leave = false;   // the device disappears once its reply has reached the host
};

class SimulatedDevice {
 public:
  SimulatedDevice(Bootloader bootloader, FaultPlan faults, DeviceTiming timing)
      : bootloader_(std::move(bootloader)), faults_(std::move(faults)), timing_(timing) {}

  Outcome Receive(const Report& host);
  const Bootloader& State() const { return bootloader_; }
  // The device has lost its power: see Bootloader::Restart.
  void Restart() { bootloader_.Restart(); }

 private:
  Bootloader bootloader_;
  FaultPlan faults_;
  DeviceTiming timing_;
};

}  // namespace kelmir::devsim
