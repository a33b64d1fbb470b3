#pragma once
// The update as the window's rules see it: its state, and the requests that start and stop
// it. The core's Updater implements it for every window.

#include <cstdint>
#include <string>

namespace kelmir {

// The image Browse left, as far as Update is concerned.
enum class ChosenImage { None, FailedVerification, Verified };

class UpdateControl {
 public:
  virtual ~UpdateControl() = default;
  // The update's flag: set from Update pressed until its end was told.
  virtual bool Updating() const = 0;
  // A worker still reports; its flag may be clear already.
  virtual bool WorkerRunning() const = 0;
  // Where the running update's elapsed time began, on the tick clock.
  virtual std::uint32_t StartTick() const = 0;
  // Starts the update's worker; false (and nothing started) while the last one still runs.
  [[nodiscard]] virtual bool StartUpdate() = 0;
  // Requests a stop only while nothing was erased, and then no erase ever will be: true when
  // the device was left whole.
  [[nodiscard]] virtual bool StopIfNotErased() = 0;
  // Requests a stop before the next transaction.
  virtual void RequestStop() = 0;
  // Waits for the worker, if any, to end.
  virtual void JoinWorker() = 0;
  // What the last update left the device in, as one sentence; empty when it is whole or updated.
  virtual std::wstring DeviceState() const = 0;
};

}  // namespace kelmir
