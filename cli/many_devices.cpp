#include "cli/many_devices.hpp"

#include <map>
#include <memory>
#include <set>

#include "cli/commands.hpp"
#include "cli/stop_signal.hpp"
#include "common/text.hpp"
#include "device/hid_device.hpp"
#include "device/hidraw_watch.hpp"
#include "update/device_update.hpp"

namespace kelmir::cli {
namespace {

using Runs = std::vector<std::unique_ptr<DeviceUpdate>>;

std::unique_ptr<DeviceUpdate> StartDevice(const HidInterfaceInfo& device, const Firmware& firmware,
                                          Output& output, StopSignals& stop) {
  auto surface = output.ForDevice(EscapeControls(Utf8ToWide(device.path)));
  auto run = std::make_unique<DeviceUpdate>(device, firmware.config, firmware.image,
                                            std::move(surface));
  run->RecordIn(firmware.history, firmware.identity);
  stop.Add(*run);
  if (!run->Start()) {
    stop.Remove(run.get());
    return nullptr;
  }
  return run;
}

// "path<TAB>serial<TAB>updated", or the line that ended the update.
std::wstring ResultLine(const DeviceUpdate& run) {
  const UpdateResult result = run.Result();
  const std::wstring outcome =
      result.outcome == UpdateOutcome::Succeeded ? L"updated" : result.failure;
  return EscapeControls(Utf8ToWide(run.Device().path), Tabs::Escape) + L"\t" +
         EscapeControls(run.Device().serial, Tabs::Escape) + L"\t" + outcome;
}

// The device's result; JSON tells it as an event, text only with the line that follows.
void Report(const DeviceUpdate& run, Output& output) {
  output.DeviceEnded(EscapeControls(Utf8ToWide(run.Device().path)), run.Result());
}

bool Succeeded(const DeviceUpdate& run) {
  return run.Result().outcome == UpdateOutcome::Succeeded;
}

bool Interrupted(const DeviceUpdate& run) { return run.Result().interrupted; }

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
    UpdateResult none;
    none.outcome = UpdateOutcome::Failed;
    none.failure = L"Can't find device";
    sink.Ended(none);
    return kExitFailure;
  }
  Runs runs;
  for (const HidInterfaceInfo& d : devices) {
    if (stop.Stopping()) break;
    if (auto run = StartDevice(d, firmware, sink, stop)) runs.push_back(std::move(run));
  }
  bool allUpdated = runs.size() == devices.size();
  bool interrupted = false;
  for (auto& run : runs) run->Join();
  for (const auto& run : runs) {
    stop.Remove(run.get());
    Report(*run, sink);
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
      if (it->second->Running()) {
        ++it;
        continue;
      }
      it->second->Join();
      stop_.Remove(it->second.get());
      interrupted_ = interrupted_ || Interrupted(*it->second);
      ++(Succeeded(*it->second) ? updated_ : failed_);
      Report(*it->second, sink_);
      sink_.AppendLog(FormatWide(L"%s\t[updated %d, failed %d]",
                                 ResultLine(*it->second).c_str(), updated_, failed_));
      done_.insert(it->first);
      it = active_.erase(it);
    }
  }

  bool Idle() const { return active_.empty(); }
  int Failed() const { return failed_; }
  bool AnyInterrupted() const { return interrupted_; }

 private:
  const Firmware& firmware_;
  Output& sink_;
  StopSignals& stop_;
  std::map<std::string, std::unique_ptr<DeviceUpdate>> active_;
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
  if (station.AnyInterrupted()) return stop.Status();
  return station.Failed() == 0 ? kExitOk : kExitFailure;
}

}  // namespace kelmir::cli
