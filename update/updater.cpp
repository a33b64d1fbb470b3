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

bool Updater::Connect() {
  const ConnectResult connected =
      ConnectDevice(device_, config_, surface_, {}, surfaceObserver_.Known());
  surfaceObserver_.Connected(connected.connected || connected.failureNumber != 0);
  versionsSinceConnect_.reset();
  if (!connected.connected) return false;
  versionsSinceConnect_ = connected.versions;
  // Writing an image with wrong ids or checksums could brick the device.
  if (image_.Length() != 0 && imageState_ == ImageState::Verified) surface_.EnableUpdate(true);
  return true;
}

bool Updater::StartUpdate() {
  if (job_.Running()) return false;
  job_.Join();  // the last worker has ended: its observers may change
  job_.ClearObservers();
  historyObserver_.reset();
  // First, so that its warning comes before the closing line.
  if (history_ != nullptr) {
    job_.AddObserver(historyObserver_.emplace(*history_, identity_, job_.Lines()));
  }
  job_.AddObserver(surfaceObserver_);
  job_.SetDevice(device_.OpenedInterface());
  // Versions before are known only from a Connect made for this update.
  job_.SetVersionsBefore(std::exchange(versionsSinceConnect_, std::nullopt));
  return job_.Start();
}

void Updater::JoinWorker() { job_.Join(); }

std::wstring Updater::DeviceState() const {
  const KnownDevice known = surfaceObserver_.Known();
  return Incomplete(known) ? StateSentence(known) : L"";
}

}  // namespace kelmir
