#pragma once
// One simulated device during a run: the bootloader behind its emulated interface, its replies
// on their way to the host, and the evidence it leaves when the command has ended.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "devsim/arrivals.hpp"
#include "devsim/evidence.hpp"
#include "devsim/hid_interface.hpp"
#include "devsim/reply_line.hpp"
#include "devsim/simulated_device.hpp"

namespace kelmir::devsim {

struct DeviceSettings {
  int number = 1;  // from 1: /dev/hidraw<number-1>
  HidIdentity identity;
  std::optional<std::chrono::milliseconds> appearAfter{0};  // after the command starts; none: never
  std::optional<std::chrono::milliseconds> replugAfter;     // after each leaving; none: stays away
  std::string flashOut;    // empty: no flash file
  std::string transcript;  // empty: no transcript
  std::string timing;      // empty: no timing file
};

class DeviceRun {
 public:
  // Its coming back, and a leaving decided on a reply's thread, are carried out by `later`.
  DeviceRun(Testbed& testbed, Arrivals& later, SimulatedDevice device, DeviceSettings settings);
  DeviceRun(const DeviceRun&) = delete;
  DeviceRun& operator=(const DeviceRun&) = delete;

  const DeviceSettings& Settings() const { return settings_; }
  // Opens the transcript; false with the reason in `error`.
  bool Prepare(std::string& error);
  // Makes the device appear, or come back as it was when it left; false with the reason in
  // `error`.
  bool Plug(std::string& error);
  // Ends the replies (those still waiting are never sent) and writes the evidence; false, having
  // said so on stderr, when a file could not be written.
  bool Finish();
  // Stops answering the host; before the testbed ends.
  void Detach() { interface_.Detach(); }

 private:
  bool OnHostReport(const Report& host);
  // The device disappears, losing its power, and comes back at its time if it has one. With
  // `drain`, the replies it sent before stay readable for a while, as hidraw keeps them.
  void Leave();
  void LeaveLocked(bool drain);

  Arrivals& later_;
  DeviceSettings settings_;
  TranscriptFile transcript_;
  DownloadTiming timing_;
  std::mutex mutex_;  // the device and the reply line, between umockdev's thread and the others
  SimulatedDevice device_;
  HidInterface interface_;
  std::optional<ReplyLine> replies_;  // writes to the interface's PTY: ended before it
  int plugs_ = 0;                     // times the device was plugged in
};

}  // namespace kelmir::devsim
