#include "cli/many_devices.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "cli/commands.hpp"
#include "cli/stop_signal.hpp"
#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "device/hid_device.hpp"
#include "device/hidraw_watch.hpp"
#include "update/operator_texts.hpp"
#include "cli/attempt_output.hpp"

namespace kelmir::cli {
namespace {

// One device's attempt and what observes it.
class DeviceRun {
 public:
  DeviceRun(const HidInterfaceInfo& device, const Firmware& firmware,
            std::shared_ptr<const LoadedImage> image, Output& output)
      : device_(device),
        path_(EscapeControls(Utf8ToWide(device.path))),
        surface_(output.ForDevice(path_)),
        image_(std::move(image)),
        attempt_(
            [selection = DeviceSelection{device.path, device.serial, {}}](EventSink&) {
              // The path and the serial both: a node freed by one device may be taken by the next.
              return LocatedDevice{true, selection, true, {}};
            },
            firmware.channels, firmware.config, image_->Image()),
        recorder_(firmware.history, image_->Identity(), attempt_.Lines()),
        shown_(output, *surface_, path_) {
    attempt_.SetDevice(device);
    attempt_.SetTellsStopBeforeErase(true);
    attempt_.SetSkipCurrent(firmware.skipCurrent);
    attempt_.SetSaysFoundDevice(true);
    attempt_.AddObserver(recorder_);
    attempt_.AddObserver(shown_);
  }
  DeviceRun(const DeviceRun&) = delete;
  DeviceRun& operator=(const DeviceRun&) = delete;

  Attempt& Update() { return attempt_; }
  const Attempt& Update() const { return attempt_; }
  UpdateResult Result() const { return attempt_.Result(); }
  void ReportEnd() { shown_.ReportEnd(); }
  const HidInterfaceInfo& Device() const { return device_; }
  const std::string& ImageSha256() const { return image_->Identity().sha256; }

 private:
  HidInterfaceInfo device_;
  std::wstring path_;
  std::unique_ptr<OperatorSurface> surface_;
  std::shared_ptr<const LoadedImage> image_;  // what this attempt writes and records
  Attempt attempt_;
  HistoryObserver recorder_;
  OutputObserver shown_;
};

using Runs = std::vector<std::unique_ptr<DeviceRun>>;

std::unique_ptr<DeviceRun> StartDevice(const HidInterfaceInfo& device, const Firmware& firmware,
                                       std::shared_ptr<const LoadedImage> image, Output& output,
                                       StopSignals& stop) {
  auto run = std::make_unique<DeviceRun>(device, firmware, std::move(image), output);
  if (!stop.Start(run->Update())) return nullptr;
  return run;
}

// "path<TAB>serial<TAB>port<TAB>updated", or the line that ended the update, with `suffix`.
void TellResult(DeviceRun& run, Output& output, const std::wstring& suffix = {}) {
  run.ReportEnd();  // JSON tells the result just before this line
  const UpdateResult result = run.Result();
  output.AppendResult(SummaryLine(run.Device(), result) + suffix,
                      {run.Device(), result, run.ImageSha256()});
}

bool Succeeded(const DeviceRun& run) {
  return run.Result().outcome == UpdateOutcome::Succeeded;
}

bool Interrupted(const DeviceRun& run) { return run.Result().interrupted; }

// The board seen before is still the one at its node: a port or a serial read now that differs
// from the one seen makes it another board; one not read (empty) says nothing.
bool SameBoard(const HidInterfaceInfo& seen, const HidInterfaceInfo& now) {
  const auto agree = [](const auto& a, const auto& b) { return a.empty() || b.empty() || a == b; };
  return agree(seen.port, now.port) && agree(seen.serial, now.serial);
}

// The wait of update --all as an attempt of its own, ended only by a signal before any device
// was found: it then has its result.
class AwaitedDevices {
 public:
  AwaitedDevices(const Firmware& firmware, Output& sink, StopSignals& stop)
      : attempt_({}, {}, firmware.config, firmware.image), shown_(sink), stop_(stop) {
    attempt_.AddObserver(shown_);
    stop_.SetIdleEnd([this] { attempt_.EndUnstarted(kInterruptedBeforeErase, true); });
  }
  ~AwaitedDevices() { stop_.SetIdleEnd({}); }
  AwaitedDevices(const AwaitedDevices&) = delete;
  AwaitedDevices& operator=(const AwaitedDevices&) = delete;

  // None was found: the wait ends as the run's failure.
  void NoneFound() {
    stop_.SetIdleEnd({});
    attempt_.EndUnstarted(L"Can't find device");
  }

 private:
  Attempt attempt_;
  OutputObserver shown_;
  StopSignals& stop_;
};

}  // namespace

int UpdateAll(const Firmware& firmware, const DeviceChoice& choice, Output& sink,
              StopSignals& stop) {
  AwaitedDevices awaited(firmware, sink, stop);
  AwaitDevice(firmware.config, choice, sink);
  const auto devices =
      Selected(ListInterfaces(firmware.config.vid, firmware.config.pid), choice.selection);
  if (devices.empty()) {
    sink.ShowNotice(NotOpenedNotice(OpenResult::NotFound, {}, {}, {}));
    sink.AppendLog(L"Can't find device");
    if (!choice.selection.Any()) {
      sink.AppendLog(L"No device matches " + EscapeControls(choice.selection.Describe()));
    }
    awaited.NoneFound();
    return kExitFailure;
  }
  const auto image = std::make_shared<const LoadedImage>(firmware.image, firmware.identity);
  Runs runs;
  for (const HidInterfaceInfo& d : devices) {
    if (stop.Stopping()) break;
    if (auto run = StartDevice(d, firmware, image, sink, stop)) runs.push_back(std::move(run));
  }
  // Every attempt's end is told, also one a signal ended while its worker is still connecting.
  std::vector<const Attempt*> attempts;
  for (auto& run : runs) {
    run->Update().WaitEnded();
    stop.Remove(&run->Update());
    attempts.push_back(&run->Update());
  }
  bool allUpdated = runs.size() == devices.size();
  bool interrupted = false;
  for (auto& run : runs) {
    TellResult(*run, sink);
    allUpdated = allUpdated && Succeeded(*run);
    interrupted = interrupted || Interrupted(*run);
  }
  const int status = interrupted ? stop.LastSignal() : allUpdated ? kExitOk : kExitFailure;
  stop.EndRun(attempts, status);
  return status;
}

namespace {

// The devices of a station run: those being updated, and those done that are still plugged in.
// A device that leaves at any moment, also during its own update, is a new one when it is back.
class Station {
 public:
  Station(const Firmware& firmware, StationImage& image, Output& sink, StopSignals& stop)
      : firmware_(firmware), image_(image), sink_(sink), stop_(stop) {}

  // Notes the boards that left (their node missing or removed since the last look, or another
  // board at it), then starts every board that arrived, and those waiting for a good image once
  // there is one. A board is known by its node while it stays, and told apart by its port and
  // serial.
  void Take(const InterfaceList& present, const std::vector<std::string>& removed,
            bool startNew) {
    std::map<std::string, const HidInterfaceInfo*> atNode;
    for (const HidInterfaceInfo& d : present) atNode.emplace(d.path, &d);
    const auto left = [&](const HidInterfaceInfo& seen) {
      const auto now = atNode.find(seen.path);
      return now == atNode.end() || !SameBoard(seen, *now->second) ||
             std::find(removed.begin(), removed.end(), seen.path) != removed.end();
    };
    const auto gone = [&](const auto& entry) { return left(entry.second); };
    for (const auto& [node, run] : active_) {
      if (left(run->Device())) leftDuring_.insert(node);
    }
    std::erase_if(done_, gone);
    leftWaiting_ += static_cast<int>(std::erase_if(waiting_, gone));
    for (const HidInterfaceInfo& d : present) {
      if (done_.count(d.path) != 0 || active_.count(d.path) != 0) continue;
      const bool arrived = waiting_.emplace(d.path, d).second;
      if (!startNew) continue;
      if (auto run = Start(d, arrived)) {
        waiting_.erase(d.path);
        active_.emplace(d.path, std::move(run));
      }
    }
  }

  // Prints a line for each update that has ended.
  void Reap() {
    for (auto it = active_.begin(); it != active_.end();) {
      if (!it->second->Update().Ended()) {
        ++it;
        continue;
      }
      stop_.Remove(&it->second->Update());
      interrupted_ = interrupted_ || Interrupted(*it->second);
      ++(Succeeded(*it->second) ? updated_ : failed_);
      TellResult(*it->second, sink_, FormatWide(L"\t[updated %d, failed %d]", updated_, failed_));
      if (leftDuring_.erase(it->first) == 0) done_.emplace(it->first, it->second->Device());
      ended_.push_back(std::move(it->second));
      it = active_.erase(it);
    }
    // Workers that have ended are reaped; one a signal ended early may still be connecting.
    std::erase_if(ended_, [](const std::unique_ptr<DeviceRun>& run) {
      if (run->Update().Running()) return false;
      run->Update().Join();
      return true;
    });
  }

  bool Idle() const { return active_.empty(); }
  int Updated() const { return updated_; }
  int Failed() const { return failed_; }
  // Seen, never started: left first, or still there when the station stopped.
  int NotUpdated() const { return leftWaiting_ + static_cast<int>(waiting_.size()); }
  bool AnyInterrupted() const { return interrupted_; }
  std::vector<const Attempt*> Remaining() const {
    std::vector<const Attempt*> remaining;
    for (const auto& run : ended_) remaining.push_back(&run->Update());
    return remaining;
  }

 private:
  // An arrival is flashed with the image as it is now; while that fails, each arrival says why.
  std::unique_ptr<DeviceRun> Start(const HidInterfaceInfo& device, bool arrived) {
    auto image = image_.Current(sink_);
    if (image) return StartDevice(device, firmware_, std::move(image), sink_, stop_);
    if (arrived) {
      sink_.ForDevice(EscapeControls(Utf8ToWide(device.path)))
          ->AppendLog(L"Not updated: " + image_.Refusal());
    }
    return nullptr;
  }

  const Firmware& firmware_;
  StationImage& image_;
  Output& sink_;
  StopSignals& stop_;
  std::vector<std::unique_ptr<DeviceRun>> ended_;  // told, their workers not yet joined
  // Boards by their node, with what was seen of each.
  std::map<std::string, std::unique_ptr<DeviceRun>> active_;
  std::set<std::string> leftDuring_;  // active boards that left since their update started
  std::map<std::string, HidInterfaceInfo> done_;  // ended and not seen leaving since
  // Present, never started: stopping, or no good image.
  std::map<std::string, HidInterfaceInfo> waiting_;
  int updated_ = 0;
  int failed_ = 0;
  int leftWaiting_ = 0;
  bool interrupted_ = false;
};

std::wstring StoppedLine(const Station& station) {
  std::wstring line = FormatWide(L"Stopped: %d updated, %d failed", station.Updated(),
                                 station.Failed());
  if (station.NotUpdated() > 0) line += FormatWide(L", %d not updated", station.NotUpdated());
  return line;
}

}  // namespace

int RunStation(const Firmware& firmware, StationImage& image, const DeviceChoice& choice,
               Output& sink, StopSignals& stop) {
  const UpdaterConfig& config = firmware.config;
  Station station(firmware, image, sink, stop);
  HidrawWatch watch;
  std::vector<std::string> removed;
  for (;;) {
    const bool stopping = stop.Stopping();
    station.Take(Selected(ListInterfaces(config.vid, config.pid), choice.selection), removed,
                 !stopping);
    removed.clear();
    station.Reap();
    if (stopping && station.Idle()) break;
    watch.WaitForChange(std::chrono::milliseconds(200), &removed);
  }
  sink.AppendLog(StoppedLine(station));
  int status = station.Failed() == 0 ? kExitOk : kExitFailure;
  if (station.AnyInterrupted()) status = stop.LastSignal();
  stop.EndRun(station.Remaining(), status);
  return status;
}

}  // namespace kelmir::cli
