#include "cli/commands.hpp"

#include <cstdio>
#include <optional>

#include <unistd.h>

#include "cli/devices.hpp"
#include "cli/environment.hpp"
#include "cli/many_devices.hpp"
#include "cli/progress_sink.hpp"
#include "cli/stop_signal.hpp"
#include "common/text.hpp"
#include "config/config_file.hpp"
#include "device/hid_device.hpp"
#include "update/updater.hpp"

namespace kelmir::cli {
namespace {

int Verify(Updater& updater, const Options& options) {
  return updater.Browse(options.image) == ImageState::Verified ? kExitOk : kExitFailure;
}

DeviceChoice ChoiceOf(const Options& options) {
  DeviceChoice choice{{options.devicePath, Utf8ToWide(options.serial)}, options.wait, {}};
  if (options.waitSeconds > 0) {
    choice.waitLimit = std::chrono::milliseconds(static_cast<std::int64_t>(options.waitSeconds * 1000));
  }
  return choice;
}

// Connect to the one device the options mean; never to one picked by chance among several.
bool ConnectChosen(Updater& updater, CHIDDevice& device, const Options& options,
                   EventSink& sink) {
  const DeviceChoice choice = ChoiceOf(options);
  AwaitDevice(updater.Config(), choice, sink);
  DeviceSelection chosen;
  switch (ChooseDevice(updater.Config(), choice.selection, sink, chosen)) {
    case Choice::Ambiguous:
      return false;
    case Choice::NoMatch:
      device.Select(choice.selection);
      if (updater.Connect()) return true;  // it arrived meanwhile
      if (!choice.selection.Any()) {
        sink.AppendLog(L"No device matches " + EscapeControls(choice.selection.Describe()));
      }
      return false;
    case Choice::Chosen:
      device.Select(chosen);
      return updater.Connect();
  }
  return false;
}

int UpdateOne(Updater& updater, CHIDDevice& device, const Options& options, ProgressSink& sink,
              const StopSignals& stop) {
  if (!ConnectChosen(updater, device, options, sink)) return kExitFailure;
  if (!updater.StartUpdate()) return kExitFailure;
  updater.JoinWorker();
  if (updater.Result().interrupted) return stop.Status();
  return updater.Outcome() == UpdateOutcome::Succeeded ? kExitOk : kExitFailure;
}

int Update(Updater& updater, CHIDDevice& device, const Options& options, ProgressSink& sink,
           StopSignals& stop) {
  // An image that failed its checks never reaches the device.
  if (updater.Browse(options.image) != ImageState::Verified) return kExitFailure;
  if (options.all) {
    return UpdateAll(updater.Config(), updater.Image(), ChoiceOf(options), sink, stop);
  }
  stop.Add(updater);
  const int status = UpdateOne(updater, device, options, sink, stop);
  stop.Remove(&updater);
  return status;
}

int Station(Updater& updater, const Options& options, ProgressSink& sink, StopSignals& stop) {
  if (updater.Browse(options.image) != ImageState::Verified) return kExitFailure;
  return RunStation(updater.Config(), updater.Image(), ChoiceOf(options), sink, stop);
}

int RunWith(const Options& options, ProgressSink& sink) {
  // Before any thread starts, so that only its watcher takes the signals.
  std::optional<StopSignals> stop;
  if (options.command == "update" || options.command == "station") stop.emplace(sink);
  CHIDDevice device;
  Updater updater(device, sink);
  updater.SetDebugMode(options.debug);

  const ConfigLoad load = updater.LoadConfiguration(options.configFile, options.command == "config");
  if (!load.fileError.empty()) {
    std::fprintf(stderr, "Can't read config file %s: %s\n",
                 EscapeControlsUtf8(options.configFile).c_str(), load.fileError.c_str());
    return kExitFailure;
  }
  if (!load.loaded) return kExitFailure;
  const UpdaterConfig& config = updater.Config();

  if (options.command == "config") return kExitOk;
  if (options.command == "verify") return Verify(updater, options);
  if (options.command == "list") return ListDevices(config, sink) ? kExitOk : kExitFailure;
  if (options.command == "connect") {
    return ConnectChosen(updater, device, options, sink) ? kExitOk : kExitFailure;
  }
  sink.SetTotalBytes(config);
  if (options.command == "update") return Update(updater, device, options, sink, *stop);
  if (options.command == "station") return Station(updater, options, sink, *stop);
  return kExitUsage;
}

}  // namespace

int Run(const Options& options) {
  ProgressSink sink(stdout, stderr, isatty(STDERR_FILENO) == 1);
  const int status = RunWith(options, sink);
  return StatusAfterOutput(status, sink.WriteError());
}

}  // namespace kelmir::cli
