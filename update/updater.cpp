#include "update/updater.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "config/load_config.hpp"
#include "device/protocol.hpp"
#include "image/verify_image.hpp"
#include "update/connect.hpp"

namespace kelmir {

Updater::Updater(DeviceChannel& device, OperatorSurface& surface)
    : device_(device), surface_(surface) {}

Updater::~Updater() = default;

bool Updater::LoadConfiguration() { return LoadConfig(config, surface_); }

ImageState Updater::Browse(const std::wstring& path) {
  const auto slash = path.rfind(L'/');
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  surface_.AppendLog(FormatWide(L"Open %s", EscapeControls(name).c_str()));
  surface_.EnableUpdate(false);
  if (!image.LoadFile(path)) {
    imageState = ImageState::LoadFailed;
    surface_.ShowMessage(L"Can't open file");
    return imageState;
  }
  imageState = VerifyImage(image, config, debugMode, surface_) ? ImageState::Verified
                                                                : ImageState::VerifyFailed;
  return imageState;
}

bool Updater::Connect() {
  if (!ConnectDevice(device_, config, surface_).connected) return false;
  // Writing an image with wrong ids or checksums could brick the device.
  if (image.Length() != 0 && imageState == ImageState::Verified) surface_.EnableUpdate(true);
  return true;
}

bool Updater::StartUpdate() {
  job_.SetFinishDelay(finishDelay);
  return job_.Start();
}

void Updater::JoinWorker() { job_.Join(); }

}  // namespace kelmir
