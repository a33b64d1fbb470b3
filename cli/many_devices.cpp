#include "cli/many_devices.hpp"

#include <map>
#include <memory>
#include <set>

#include "cli/commands.hpp"
#include "cli/stop_signal.hpp"
#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "device/hid_device.hpp"
#include "device/hidraw_watch.hpp"
#include "cli/attempt_output.hpp"

namespace kelmir::cli {
namespace {

// One device's attempt and what observes it.
class DeviceRun {
 public:
  DeviceRun(const HidInterfaceInfo& device, const Firmware& firmware, Output& output)
      : device_(device),
        path_(EscapeControls(Utf8ToWide(device.path))),
        surface_(output.ForDevice(path_)),
        attempt_(
            [selection = DeviceSelection{device.path, device.serial, {}}](EventSink&) {
              // The path and the serial both: a node freed by one device may be taken by the next.
              return LocatedDevice{true, selection, true, {}};
            },
            firmware.channels, firmware.config, firmware.image),
        recorder_(firmware.history, firmware.identity, attempt_.Lines()),
        shown_(output, *surface_, path_) {
    attempt_.SetDevice(device);
    attempt_.SetSkipCurrent(firmware.skipCurrent);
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

 private:
  HidInterfaceInfo device_;
  std::wstring path_;
  std::unique_ptr<OperatorSurface> surface_;
  Attempt attempt_;
  HistoryObserver recorder_;
  OutputObserver shown_;
};

using Runs = std::vector<std::unique_ptr<DeviceRun>>;

std::unique_ptr<DeviceRun> StartDevice(const HidInterfaceInfo& device, const Firmware& firmware,
                                       Output& output, StopSignals& stop) {
  auto run = std::make_unique<DeviceRun>(device, firmware, output);
  if (!stop.Start(run->Update())) return nullptr;
  return run;
}

// Ends a run's attempt: joined and out of the signals' reach.
void Join(DeviceRun& run, StopSignals& stop) {
  run.Update().Join();
  stop.Remove(&run.Update());
}

std::wstring ResultLine(DeviceRun& run) {
  run.ReportEnd();  // JSON tells the result just before this line
  return SummaryLine(run.Device(), run.Result());
}

bool Succeeded(const DeviceRun& run) {
  return run.Result().outcome == UpdateOutcome::Succeeded;
}

bool Interrupted(const DeviceRun& run) { return run.Result().interrupted; }

std::string Key(const HidInterfaceInfo& d) { return d.path + '\n' + WideToUtf8(d.serial); }

}  // namespace

int UpdateAll(const Firmware& firmware, const DeviceChoice& choice, Output& sink,
              StopSignals& stop) {
  AwaitDevice(firmware.config, choice, sink);
  const auto devices =
      Selected(ListInterfaces(firmware.config.vid, firmware.config.pid), choice.selection);
  if (devices.empty()) {
    sink.ShowMessage(L"Can't find device, Please connect device!");
    sink.AppendLog(L"Can't find device");
    if (!choice.selection.Any()) {
      sink.AppendLog(L"No device matches " + EscapeControls(choice.selection.Describe()));
    }
    Attempt none({}, {}, firmware.config, firmware.image);
    OutputObserver shown(sink);
    none.AddObserver(shown);
    none.EndUnstarted(L"Can't find device");
    return kExitFailure;
  }
  Runs runs;
  for (const HidInterfaceInfo& d : devices) {
    if (stop.Stopping()) break;
    if (auto run = StartDevice(d, firmware, sink, stop)) runs.push_back(std::move(run));
  }
  bool allUpdated = runs.size() == devices.size();
  bool interrupted = false;
  for (auto& run : runs) Join(*run, stop);
  for (auto& run : runs) {
    sink.AppendLog(ResultLine(*run));
    allUpdated = allUpdated && Succeeded(*run);
    interrupted = interrupted || Interrupted(*run);
  }
  if (interrupted) return stop.Status();
  return allUpdated ? kExitOk : kExitFailure;
}

namespace {

// The devices of a station run: those being updated, and those done that are still plugged in.
class Station {
 public:
  Station(const Firmware& firmware, Output& sink, StopSignals& stop)
      : firmware_(firmware), sink_(sink), stop_(stop) {}

  // Starts every device that arrived; forgets those done that left.
  void Take(const InterfaceList& present, bool startNew) {
    std::set<std::string> keys;
    for (const HidInterfaceInfo& d : present) keys.insert(Key(d));
    std::erase_if(done_, [&](const std::string& k) { return keys.count(k) == 0; });
    if (!startNew) return;
    for (const HidInterfaceInfo& d : present) {
      const std::string key = Key(d);
      if (done_.count(key) != 0 || active_.count(key) != 0) continue;
      if (auto run = StartDevice(d, firmware_, sink_, stop_)) {
        active_.emplace(key, std::move(run));
      }
    }
  }

  // Prints a line for each update that has ended.
  void Reap() {
    for (auto it = active_.begin(); it != active_.end();) {
      if (it->second->Update().Running()) {
        ++it;
        continue;
      }
      Join(*it->second, stop_);
      interrupted_ = interrupted_ || Interrupted(*it->second);
      ++(Succeeded(*it->second) ? updated_ : failed_);
      sink_.AppendLog(FormatWide(L"%s\t[updated %d, failed %d]",
                                 ResultLine(*it->second).c_str(), updated_, failed_));
      done_.insert(it->first);
      it = active_.erase(it);
    }
  }

  bool Idle() const { return active_.empty(); }
  int Updated() const { return updated_; }
  int Failed() const { return failed_; }
  bool AnyInterrupted() const { return interrupted_; }

 private:
  const Firmware& firmware_;
  Output& sink_;
  StopSignals& stop_;
  std::map<std::string, std::unique_ptr<DeviceRun>> active_;
  std::set<std::string> done_;
  int updated_ = 0;
  int failed_ = 0;
  bool interrupted_ = false;
};

}  // namespace

int RunStation(const Firmware& firmware, const DeviceChoice& choice, Output& sink,
               StopSignals& stop) {
  const UpdaterConfig& config = firmware.config;
  Station station(firmware, sink, stop);
  HidrawWatch watch;
  for (;;) {
    const bool stopping = stop.Stopping();
    station.Take(Selected(ListInterfaces(config.vid, config.pid), choice.selection), !stopping);
    station.Reap();
    if (stopping && station.Idle()) break;
    watch.WaitForChange(std::chrono::milliseconds(200));
  }
  sink.AppendLog(FormatWide(L"Stopped: %d updated, %d failed", station.Updated(), station.Failed()));
  if (station.AnyInterrupted()) return stop.LastSignal();
  return station.Failed() == 0 ? kExitOk : kExitFailure;
}

}  // namespace kelmir::cli
