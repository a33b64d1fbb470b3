#pragma once
// The state an updater front end owns and the operator's three procedures over it:
// Browse (after the file dialog), Connect and Update. The window and the command-line tool are
// thin users of this class; it reports only through the OperatorSurface.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "common/sink.hpp"
#include "config/updater_config.hpp"
#include "device/report_channel.hpp"
#include "image/bin_buffer.hpp"

namespace kelmir {

enum class ImageState { None, LoadFailed, VerifyFailed, Verified };
enum class UpdateOutcome { None, Running, Failed, Succeeded };

// Milliseconds of a monotonic clock, wrapping like a 32-bit tick counter.
std::uint32_t TickCount();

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

  bool Updating() const { return updating_.load(); }
  bool WorkerRunning() const { return workerRunning_.load(); }
  std::uint32_t StartTick() const { return startTick_.load(); }
  UpdateOutcome Outcome() const { return outcome_.load(); }

  UpdaterConfig config;
  CBinBuffer image;
  ImageState imageState = ImageState::None;
  bool debugMode = false;
  // The pause between the accepted end command and the final line.
  std::chrono::milliseconds finishDelay{3000};

 private:
  void Run();
  bool Download();

  DeviceChannel& device_;
  OperatorSurface& surface_;
  std::thread worker_;
  std::atomic<bool> updating_{false};
  std::atomic<bool> workerRunning_{false};
  std::atomic<std::uint32_t> startTick_{0};
  std::atomic<UpdateOutcome> outcome_{UpdateOutcome::None};
};

}  // namespace kelmir
