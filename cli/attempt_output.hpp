#pragma once
// An attempt as the tool shows it: its lines on a surface (the output itself, or one device's
// among several), the device its lines concern, and its result at its end.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/output.hpp"
#include "update/attempt.hpp"

namespace kelmir::cli {

class OutputObserver : public SurfaceObserver {
 public:
  // One device: `lines` is `output` and the device is named as it becomes known.
  explicit OutputObserver(Output& output)
      : SurfaceObserver(output, Front::CommandLine), output_(output) {}
  // One device among several, named by its escaped path, with a surface of its own. Its result
  // waits for ReportEnd, beside the run's summary line, unless the process ends first.
  OutputObserver(Output& output, OperatorSurface& lines, std::wstring path)
      : SurfaceObserver(lines, Front::CommandLine), output_(output), path_(std::move(path)) {}
  // Tells the result of one device among several, if it was not told already.
  void ReportEnd();

  void OnDevice(const HidInterfaceInfo& device) override { Name(device); }
  void OnConnected(const HidInterfaceInfo& device, const std::wstring&) override { Name(device); }
  void OnEnded(const AttemptEnd& end) override;

 private:
  void Name(const HidInterfaceInfo& device);

  Output& output_;
  std::optional<std::wstring> path_;
  std::mutex mutex_;
  std::optional<UpdateResult> untold_;  // guarded by mutex_
  std::string port_;                    // guarded by mutex_
};

// The channels of a run's attempts: the HID channel for the device chosen, with -v telling why
// its I/O failed (naming the device when several are updated).
ChannelFactory ChannelsFor(bool verbose, bool nameDevice);

}  // namespace kelmir::cli
