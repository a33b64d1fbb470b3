#pragma once
// The state an updater front end owns and the operator's three procedures over it:
// Browse (after the file dialog), Connect and Update. The window and the command-line tool are
// thin users of this class. Browse and the description report through the OperatorSurface;
// Connect and Update are attempts, told to one observer (the surface's, unless one is set).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/sink.hpp"
#include "config/config_file.hpp"
#include "config/updater_config.hpp"
#include "device/report_channel.hpp"
#include "image/bin_buffer.hpp"
#include "update/update_control.hpp"
#include "update/connect.hpp"
#include "update/update_history.hpp"
#include "update/attempt.hpp"

namespace kelmir {

enum class ImageState { None, LoadFailed, VerifyFailed, Verified };

// The image as the window's rules see it.
inline ChosenImage Chosen(ImageState state) {
  switch (state) {
    case ImageState::Verified: return ChosenImage::Verified;
    case ImageState::VerifyFailed: return ChosenImage::FailedVerification;
    default: return ChosenImage::None;
  }
}

class Updater : public UpdateControl {
 public:
  Updater(DeviceChannel& device, OperatorSurface& surface);
  // Joins a running worker first, so it never outlives what it reports to.
  ~Updater() override;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Loads the description: the embedded document, or the file at `file` (its bytes, as given).
  [[nodiscard]] ConfigLoad LoadConfiguration(const std::string& file = {},
                                             bool logStartupMessage = true);
  // A description from elsewhere: a document handed to the window, a test's.
  void UseConfiguration(UpdaterConfig config) { config_ = std::move(config); }

  // A path was chosen: logs "Open NAME", disables Update, loads and verifies the image.
  // The path is the file name's bytes as the system knows them; only the logged name is text.
  ImageState Browse(const std::string& path);

  // The attempts' events go to `observer` rather than to the surface; set while no worker runs.
  void SetObserver(AttemptObserver& observer) { observer_ = &observer; }

  // Connect as an attempt of its own: opens the device and sends the start command on its
  // worker. The next update's versions before are those this Connect read.
  [[nodiscard]] bool StartConnect(KnownDevice known) override;
  // The same, waiting for its end with what the surface's observer knows; true when the start
  // command was accepted.
  [[nodiscard]] bool Connect();

  // Sets the updating flag and starts the worker over the channel Connect opened. The caller has
  // disabled its buttons.
  // False (and nothing started) while a worker still runs.
  [[nodiscard]] bool StartUpdate() override;
  // Waits for the workers, if any, to end.
  void JoinWorker() override;

  // See Attempt: stop between two transactions, or only while nothing was erased.
  void RequestStop() override { job_.RequestStop(); }
  [[nodiscard]] bool StopIfNotErased() override { return job_.StopIfNotErased(); }
  AttemptPhase Phase() const { return job_.Phase(); }

  bool Updating() const override { return job_.Updating(); }
  bool WorkerRunning() const override { return job_.Running() || connect_.Running(); }
  std::uint32_t StartTick() const override { return job_.StartTick(); }
  UpdateOutcome Outcome() const { return job_.Outcome(); }
  // How the last update ended (once its worker has ended).
  UpdateResult Result() const { return job_.Result(); }

  const UpdaterConfig& Config() const { return config_; }
  const CBinBuffer& Image() const { return image_; }
  // The verified image's name, size and SHA-256; empty before one passed verification.
  const ImageIdentity& Identity() const { return identity_; }
  // Every update from now on is recorded there (nothing: none is).
  void SetHistory(const UpdateHistory* history) { history_ = history; }
  ImageState GetImageState() const { return imageState_; }
  // Verification logs each section's version too.
  void SetDebugMode(bool on) { debugMode_ = on; }
  // The advice after "Can't open file" names the file as given rather than by its name alone.
  void SetShowsPathAsGiven(bool on) { pathAsGiven_ = on; }
  bool DebugMode() const { return debugMode_; }
  // The pause between the accepted end command and the final line.
  void SetFinishDelay(std::chrono::milliseconds delay) { job_.SetFinishDelay(delay); }

 private:
  UpdaterConfig config_;
  CBinBuffer image_;
  ImageState imageState_ = ImageState::None;
  ImageIdentity identity_;
  const UpdateHistory* history_ = nullptr;
  bool debugMode_ = false;
  bool pathAsGiven_ = false;
  // The versions the last Connect read, until an update takes them.
  class ConnectVersions : public AttemptObserver {
   public:
    void OnConnected(const HidInterfaceInfo&, const std::wstring& versions) override;
    void Reset();
    std::optional<std::wstring> Take();

   private:
    std::mutex mutex_;
    std::optional<std::wstring> versions_;
  };
  DeviceChannel& device_;
  OperatorSurface& surface_;
  SurfaceObserver surfaceObserver_{surface_};
  AttemptObserver* observer_ = &surfaceObserver_;
  ConnectVersions versionsSinceConnect_;
  std::optional<HistoryObserver> historyObserver_;
  Attempt job_{device_, config_, image_};
  Attempt connect_{device_, config_, image_};
};

}  // namespace kelmir
