#pragma once
// The state an updater front end owns and the operator's three procedures over it:
// Browse (after the file dialog), Connect and Update. The window and the command-line tool are
// thin users of this class; it reports only through the OperatorSurface.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/sink.hpp"
#include "config/updater_config.hpp"
#include "device/report_channel.hpp"
#include "image/bin_buffer.hpp"
#include "update/update_job.hpp"

namespace kelmir {

enum class ImageState { None, LoadFailed, VerifyFailed, Verified };
class Updater {
 public:
  Updater(DeviceChannel& device, OperatorSurface& surface);
  // Joins a running worker first, so it never outlives what it reports to.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Loads the embedded configuration (or the given document); false leaves it incomplete.
  bool LoadConfiguration();

  // A path was chosen: logs "Open NAME", disables Update, loads and verifies the image.
  // The path is the file name's bytes as the system knows them; only the logged name is text.
  ImageState Browse(const std::string& path);

  // Opens the device and sends the start command; true when it was accepted. On success Update is
  // enabled only for an image that passed verification.
  bool Connect();

  // Sets the updating flag and starts the worker. The caller has disabled its buttons.
  // False (and nothing started) while a worker still runs.
  bool StartUpdate();
  // Waits for the worker, if any, to end.
  void JoinWorker();

  bool Updating() const { return job_.Updating(); }
  bool WorkerRunning() const { return job_.Running(); }
  std::uint32_t StartTick() const { return job_.StartTick(); }
  UpdateOutcome Outcome() const { return job_.Outcome(); }

  UpdaterConfig config;
  CBinBuffer image;
  ImageState imageState = ImageState::None;
  bool debugMode = false;
  // The pause between the accepted end command and the final line.
  std::chrono::milliseconds finishDelay{3000};

 private:
  DeviceChannel& device_;
  OperatorSurface& surface_;
  UpdateJob job_{device_, config, image, surface_};
};

}  // namespace kelmir
