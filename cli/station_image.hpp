#pragma once
// The image a station flashes, looked at again at each arrival: a file copied over it is loaded
// and verified again, and every update keeps the image it started with, so that its record
// names the image it wrote.

#include <memory>
#include <string>

#include "common/sink.hpp"
#include "config/updater_config.hpp"
#include "image/bin_buffer.hpp"
#include "image/file_stamp.hpp"
#include "update/update_history.hpp"

namespace kelmir::cli {

// A verified image and what a record says of it.
class LoadedImage {
 public:
  // The image the run verified first, owned by its caller, who outlives every update.
  LoadedImage(const CBinBuffer& image, ImageIdentity identity)
      : image_(&image), identity_(std::move(identity)) {}
  LoadedImage(std::unique_ptr<CBinBuffer> image, ImageIdentity identity)
      : owned_(std::move(image)), image_(owned_.get()), identity_(std::move(identity)) {}
  const CBinBuffer& Image() const { return *image_; }
  const ImageIdentity& Identity() const { return identity_; }

 private:
  std::unique_ptr<CBinBuffer> owned_;
  const CBinBuffer* image_;
  ImageIdentity identity_;
};

class StationImage {
 public:
  // `first` was loaded from `path` after `stamp` was taken.
  StationImage(std::string path, const UpdaterConfig& config, bool debugMode,
               std::shared_ptr<const LoadedImage> first, FileStamp stamp)
      : path_(std::move(path)), config_(config), debugMode_(debugMode),
        current_(std::move(first)), stamp_(stamp) {}

  // The image to flash now, loaded and verified again (its lines on `log`) if the file changed;
  // null while the file fails, until a good image is there.
  std::shared_ptr<const LoadedImage> Current(EventSink& log);
  // Why no image is flashed, while Current() is null.
  const std::wstring& Refusal() const { return refusal_; }

 private:
  void Reload(EventSink& log);

  const std::string path_;
  const UpdaterConfig& config_;
  const bool debugMode_;
  std::shared_ptr<const LoadedImage> current_;
  FileStamp stamp_;
  std::wstring refusal_;
};

}  // namespace kelmir::cli
