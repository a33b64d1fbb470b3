#include "cli/commands.hpp"

#include <cstdio>

#include <unistd.h>

#include "cli/devices.hpp"
#include "cli/environment.hpp"
#include "cli/many_devices.hpp"
#include "cli/progress_sink.hpp"
#include "common/text.hpp"
#include "config/config_file.hpp"
#include "config/load_config.hpp"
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
  AwaitDevice(updater.config, choice, sink);
  DeviceSelection chosen;
  switch (ChooseDevice(updater.config, choice.selection, sink, chosen)) {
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

int Update(Updater& updater, CHIDDevice& device, const Options& options, ProgressSink& sink) {
  // An image that failed its checks never reaches the device.
  if (updater.Browse(options.image) != ImageState::Verified) return kExitFailure;
  if (options.all) return UpdateAll(updater.config, updater.image, ChoiceOf(options), sink);
  if (!ConnectChosen(updater, device, options, sink)) return kExitFailure;
  if (!updater.StartUpdate()) return kExitFailure;
  updater.JoinWorker();
  return updater.Outcome() == UpdateOutcome::Succeeded ? kExitOk : kExitFailure;
}

int Station(Updater& updater, const Options& options, ProgressSink& sink) {
  if (updater.Browse(options.image) != ImageState::Verified) return kExitFailure;
  return RunStation(updater.config, updater.image, ChoiceOf(options), sink);
}

int RunWith(const Options& options, ProgressSink& sink) {
  CHIDDevice device;
  Updater updater(device, sink);
  updater.debugMode = options.debug;

  const bool logStartup = options.command == "config";
  bool loaded = false;
  if (options.configFile.empty()) {
    loaded = LoadConfig(updater.config, sink, logStartup);
  } else {
    const ConfigFile document = ReadConfigFile(options.configFile);
    if (!document.error.empty()) {
      std::fprintf(stderr, "Can't read config file %s: %s\n",
                   EscapeControlsUtf8(options.configFile).c_str(), document.error.c_str());
      return kExitFailure;
    }
    loaded = LoadConfigDocument(std::span(document.bytes), updater.config, sink, logStartup);
  }
  if (!loaded) return kExitFailure;

  if (options.command == "config") return kExitOk;
  if (options.command == "verify") return Verify(updater, options);
  if (options.command == "list") return ListDevices(updater.config, sink) ? kExitOk : kExitFailure;
  if (options.command == "connect") {
    return ConnectChosen(updater, device, options, sink) ? kExitOk : kExitFailure;
  }
  sink.SetTotalBytes(updater.config);
  if (options.command == "update") return Update(updater, device, options, sink);
  if (options.command == "station") return Station(updater, options, sink);
  return kExitUsage;
}

}  // namespace

int Run(const Options& options) {
  ProgressSink sink(stdout, stderr, isatty(STDERR_FILENO) == 1);
  const int status = RunWith(options, sink);
  return StatusAfterOutput(status, sink.WriteError());
}

}  // namespace kelmir::cli
