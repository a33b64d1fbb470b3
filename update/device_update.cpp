#include "update/device_update.hpp"

namespace kelmir {

DeviceUpdate::DeviceUpdate(HidInterfaceInfo device, const UpdaterConfig& config,
                           const CBinBuffer& image, std::unique_ptr<OperatorSurface> surface)
    : device_(std::move(device)),
      surface_(std::move(surface)),
      job_(channel_, config, image, *surface_) {
  // The path and the serial both: a node freed by one device may be taken by the next.
  channel_.Select({device_.path, device_.serial});
}

void DeviceUpdate::RecordIn(const UpdateHistory& history, const ImageIdentity& identity) {
  job_.SetRecorder([&history, subject = UpdateSubject{device_, identity}](
                       const UpdateResult& result, EventSink& sink) {
    history.Record(subject, result, sink);
  });
}

}  // namespace kelmir
