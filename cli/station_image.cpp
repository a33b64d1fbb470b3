/*
 * Reloads the station's image lazily: each Current call compares the file's stamp with the one
 * taken at the last load and reads and verifies the file again only when they differ. A good load
 * replaces current_ with a new shared LoadedImage, so updates that hold the earlier one keep it. A
 * failed load leaves current_ null, with refusal_ saying why, until a later change loads cleanly.
 */
#include "cli/station_image.hpp"

#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "image/file_name.hpp"
#include "image/image_hash.hpp"
#include "image/verify_image.hpp"

namespace kelmir::cli {

std::shared_ptr<const LoadedImage> StationImage::Current(EventSink& log) {
  // A failed reload also records the stamp, so a bad file is tried once per change, not at every
  // arrival.
  if (StampOf(path_) != stamp_) Reload(log);
  return current_;
}

void StationImage::Reload(EventSink& log) {
  // Taken first: a change while it is read is seen at the next look.
  stamp_ = StampOf(path_);
  // Cleared before loading so that any failure below leaves no image to flash rather than the
  // previous one.
  current_.reset();
  const std::wstring name = ShownFileName(path_);
  log.AppendLog(FormatWide(L"Open %s", name.c_str()));
  auto image = std::make_unique<CBinBuffer>();
  if (!image->LoadFile(path_, config_.binSize)) {
    log.AppendLog(L"Can't open file");
    refusal_ = FormatWide(L"the image %s can't be opened: %s", name.c_str(),
                          EscapeControls(Utf8ToWide(image->LoadError())).c_str());
  } else if (!VerifyImage(*image, config_, debugMode_, log)) {
    refusal_ = FormatWide(L"the image %s failed its checks", name.c_str());
  } else {
    // The identity is the file's name, its length and the SHA-256 of the loaded bytes, which the
    // record of each update made with this image names.
    ImageIdentity identity{FileName(path_), image->Length(), Sha256Hex(image->View())};
    log.AppendLog(FormatWide(L"Image changed: %s, SHA-256 %s", name.c_str(),
                             Utf8ToWide(identity.sha256).c_str()));
    current_ = std::make_shared<const LoadedImage>(std::move(image), std::move(identity));
    refusal_.clear();
    return;
  }
  // Both failure branches reach here with refusal_ set; the success branch returned above.
  log.AppendLog(L"Image changed: no device is updated until a good image is there: " + refusal_);
}

}  // namespace kelmir::cli
