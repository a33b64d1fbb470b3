#pragma once
// What a command reports beyond the procedures' own lines: the devices it lists, the surface of
// each device among several, and how each procedure ended. Lines for people (TextOutput) or JSON
// events for scripts (JsonSink); the procedures see only the OperatorSurface either way.

#include <memory>
#include <optional>
#include <string>

#include "cli/journal_fields.hpp"
#include "common/sink.hpp"
#include "config/updater_config.hpp"
#include "device/selection.hpp"
#include "update/update_result.hpp"

namespace kelmir::cli {

class Output : public OperatorSurface {
 public:
  // The bytes a whole download writes, for the progress.
  virtual void SetTotalBytes(const UpdaterConfig& config) = 0;
  // From now on this surface's lines concern the device at this path (escaped, as list shows it).
  virtual void SetDevice(const std::wstring& path) = 0;
  // The surface of one device among several, named by its escaped path.
  virtual std::unique_ptr<OperatorSurface> ForDevice(const std::wstring& path) = 0;
  // One matching interface, for list.
  virtual void Listed(const HidInterfaceInfo& device) = 0;
  // How the procedure of this surface's device (or of none yet) ended; port: the device's USB
  // port, none before a device was chosen.
  virtual void Ended(const UpdateResult& result, const std::optional<std::string>& port) = 0;
  // How the procedure of one device among several ended.
  virtual void DeviceEnded(const std::wstring& path, const UpdateResult& result,
                           const std::string& port) = 0;
  // The line that tells how one device among several ended; a log that can index it by the
  // device and the outcome does so.
  virtual void AppendResult(const std::wstring& line, const ResultSubject& subject) {
    (void)subject;
    AppendLog(line);
  }
  // The errno of the first output that could not be written, 0 while none failed.
  virtual int WriteError() const = 0;
  // Once the run is over, before the process ends.
  virtual void Finish(bool failed) { (void)failed; }
};

}  // namespace kelmir::cli
