#include "update/updater.hpp"

#include <algorithm>
#include <utility>

#include "common/catalog.hpp"
#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "config/load_config.hpp"
#include "device/protocol.hpp"
#include "image/file_name.hpp"
#include "image/image_hash.hpp"
#include "image/verify_image.hpp"
#include "update/connect.hpp"
#include "update/failure_advice.hpp"

namespace kelmir {

Updater::Updater(DeviceChannel& device, OperatorSurface& surface)
    : device_(device), surface_(surface) {}

Updater::~Updater() = default;

ConfigLoad Updater::LoadConfiguration(const std::string& file, bool logStartupMessage) {
  return LoadConfigFrom(file, config_, surface_, logStartupMessage);
}

ImageState Updater::Browse(const std::string& path) {
  surface_.AppendLog(FormatWide(L"Open %s", ShownFileName(path).c_str()));
  surface_.EnableUpdate(false);
  identity_ = {};
  // A file longer than the image can only fail its size check: measure it, don't read it.
  if (!image_.LoadFile(path, config_.binSize)) {
    imageState_ = ImageState::LoadFailed;
    // The command line names the file as it was given; a window, the name it shows.
    const std::wstring file =
        pathAsGiven_ ? EscapeControls(Utf8ToWide(path)) : ShownFileName(path);
    surface_.ShowNotice({L"Can't open file",
                         FormatWide(Tr(Text::CantOpenFile), file.c_str(),
                                    EscapeControls(Utf8ToWide(image_.LoadError())).c_str()),
                         MessageIcon::Warning});
    return imageState_;
  }
  imageState_ = VerifyImage(image_, config_, debugMode_, surface_) ? ImageState::Verified
                                                                : ImageState::VerifyFailed;
  if (imageState_ == ImageState::Verified) {
    // The name itself: each front end escapes it where it shows it.
    identity_ = {FileName(path), image_.Length(), Sha256Hex(image_.View())};
  }
  return imageState_;
}

namespace {

// Whether the update still runs; one whose end has been told only has its worker to finish, and
// is reaped.
bool StillRuns(Attempt& attempt) {
  if (attempt.Running() && !attempt.Ended()) return true;
  attempt.Join();
  return false;
}

// A Connect is pressed for again, or an update started, only once its end was seen: what remains
// of its worker tells nothing more and waits for nothing.
void Reap(Attempt& connect) {
  if (connect.Running()) connect.WaitEnded();
  connect.Join();
}

}  // namespace

bool Updater::StartConnect(KnownDevice known) {
  if (StillRuns(job_)) return false;
  Reap(connect_);  // its observers may change
  connect_.ClearObservers();
  versionsSinceConnect_.Reset();
  connect_.AddObserver(versionsSinceConnect_);
  connect_.AddObserver(*observer_);
  connect_.SetConnectOnly(true);
  connect_.SetKnownDevice(known);
  return connect_.Start();
}

bool Updater::Connect() {
  if (!StartConnect(surfaceObserver_.Known())) return false;
  connect_.Join();
  return connect_.Outcome() == UpdateOutcome::Succeeded;
}

void Updater::ConnectVersions::OnConnected(const HidInterfaceInfo&, const std::wstring& versions) {
  std::lock_guard lock(mutex_);
  versions_ = versions;
}

void Updater::ConnectVersions::Reset() {
  std::lock_guard lock(mutex_);
  versions_.reset();
}

std::optional<std::wstring> Updater::ConnectVersions::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(versions_, std::nullopt);
}

bool Updater::StartUpdate() {
  if (StillRuns(job_)) return false;
  Reap(connect_);  // the last workers have ended: their observers may change
  job_.ClearObservers();
  historyObserver_.reset();
  // First, so that its warning comes before the closing line.
  if (history_ != nullptr) {
    job_.AddObserver(historyObserver_.emplace(*history_, identity_, job_.Lines()));
  }
  job_.AddObserver(*observer_);
  job_.SetDevice(device_.OpenedInterface());
  // Versions before are known only from a Connect made for this update.
  job_.SetVersionsBefore(versionsSinceConnect_.Take());
  return job_.Start();
}

void Updater::JoinWorker() {
  job_.Join();
  connect_.Join();
}

}  // namespace kelmir
