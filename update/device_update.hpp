#pragma once
// One update of one device among several: its own channel to the interface it was made for,
// its own worker and its own surface. The configuration and the image are shared, read-only.

#include <memory>

#include "device/hid_device.hpp"
#include "update/update_history.hpp"
#include "update/update_job.hpp"

namespace kelmir {

class DeviceUpdate {
 public:
  DeviceUpdate(HidInterfaceInfo device, const UpdaterConfig& config, const CBinBuffer& image,
               std::unique_ptr<OperatorSurface> surface);
  // The update will be recorded in history, with the image named as identity says; set before
  // Start.
  void RecordIn(const UpdateHistory& history, const ImageIdentity& identity);
  DeviceUpdate(const DeviceUpdate&) = delete;
  DeviceUpdate& operator=(const DeviceUpdate&) = delete;

  // Connects this device, then updates it, on the worker.
  [[nodiscard]] bool Start() { return job_.Start(true); }
  void Join() { job_.Join(); }
  bool Running() const { return job_.Running(); }
  UpdateResult Result() const { return job_.Result(); }
  // See UpdateJob: stop between two transactions, or only while nothing was erased.
  void RequestStop() { job_.RequestStop(); }
  [[nodiscard]] bool StopIfNotErased() { return job_.StopIfNotErased(); }
  bool EraseSent() const { return job_.EraseSent(); }
  // See UpdateJob: the process ends now, before this device was erased.
  void RecordAbandoned() { job_.RecordAbandoned(); }
  const HidInterfaceInfo& Device() const { return device_; }
  void SetFinishDelay(std::chrono::milliseconds delay) { job_.SetFinishDelay(delay); }

 private:
  HidInterfaceInfo device_;
  std::unique_ptr<OperatorSurface> surface_;
  CHIDDevice channel_;
  UpdateJob job_;  // last: its worker uses the members above until it is joined
};

}  // namespace kelmir
