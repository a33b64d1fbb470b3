#pragma once
// One run of a command against the simulated devices: the testbed they live in, the devices that
// appear while the command runs, and the evidence written when it has ended.

#include <memory>
#include <string>
#include <vector>

#include "devsim/arrivals.hpp"
#include "devsim/device_run.hpp"
#include "devsim/testbed.hpp"

namespace kelmir::devsim {

class Session {
 public:
  // Creates the testbed; call BlockForwardedSignals() first, as it starts umockdev's thread.
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Adds a device to the run; its number is in its settings.
  void AddDevice(SimulatedDevice device, DeviceSettings settings);
  // Opens the transcripts and plugs the devices that are there from the start; false with the
  // reason in `error`.
  bool Prepare(std::string& error);
  // Runs the command under the testbed to its end, plugging the other devices at their times
  // and bringing back those that left, then writes the evidence. Gives the command's exit status, 127 when it could not start, 1
  // when the evidence of a successful run could not be written.
  int Run(const std::vector<std::string>& command);

 private:
  Arrivals later_;  // stopped before the devices end: it calls into them
  std::vector<std::unique_ptr<DeviceRun>> devices_;
  Testbed testbed_;  // ended first, by the destructor: its thread calls into the devices
};

// The harness's environment plus the umockdev preload library for the command.
std::vector<std::string> CommandEnvironment();

}  // namespace kelmir::devsim
