#pragma once
// The attempts as the window's rules see them: the update's state, and the requests that start
// Connect and the update and stop them. The core's Updater implements it for every window.

#include <cstdint>
#include <string>

#include "update/known_device.hpp"

namespace kelmir {

// The image Browse left, as far as Update is concerned.
enum class ChosenImage { None, FailedVerification, Verified };

class UpdateControl {
 public:
  virtual ~UpdateControl() = default;
  // The update's flag: set from Update pressed until its end was told.
  virtual bool Updating() const = 0;
  // A worker (the update's or Connect's) still reports; the update's flag may be clear already.
  virtual bool WorkerRunning() const = 0;
  // Where the running update's elapsed time began, on the tick clock.
  virtual std::uint32_t StartTick() const = 0;
  // Starts a Connect alone on a worker of its own; `known` is what earlier attempts told of the
  // device. False (and nothing started) while a worker still runs.
  [[nodiscard]] virtual bool StartConnect(KnownDevice known) = 0;
  // Starts the update's worker; false (and nothing started) while the last one still runs.
  [[nodiscard]] virtual bool StartUpdate() = 0;
  // Requests a stop only while nothing was erased, and then no erase ever will be: true when
  // the device was left whole.
  [[nodiscard]] virtual bool StopIfNotErased() = 0;
  // Requests a stop before the next transaction.
  virtual void RequestStop() = 0;
  // Waits for the workers, if any, to end.
  virtual void JoinWorker() = 0;
};

}  // namespace kelmir
