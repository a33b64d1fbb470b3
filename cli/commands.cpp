#include "cli/commands.hpp"

#include <cstdio>

#include <unistd.h>

#include "cli/devices.hpp"
#include "cli/environment.hpp"
#include "cli/many_devices.hpp"
#include "cli/progress_sink.hpp"
#include "cli/verbose_channel.hpp"
#include "common/text.hpp"
#include "config/config_file.hpp"
#include "device/hid_device.hpp"
#include "update/updater.hpp"

namespace kelmir::cli {
namespace {

// Browse, and with -v the reason an image could not be loaded.
ImageState Browse(Updater& updater, const Options& options) {
  const ImageState state = updater.Browse(options.image);
  if (state == ImageState::LoadFailed && options.verbose) {
    std::fprintf(stderr, "kelmir-cli: %s: %s\n", EscapeControlsUtf8(options.image).c_str(),
                 EscapeControlsUtf8(updater.Image().LoadError()).c_str());
  }
  return state;
}

int Verify(Updater& updater, const Options& options) {
  return Browse(updater, options) == ImageState::Verified ? kExitOk : kExitFailure;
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

int Update(Updater& updater, CHIDDevice& device, const Options& options, ProgressSink& sink) {
  // An image that failed its checks never reaches the device.
  if (Browse(updater, options) != ImageState::Verified) return kExitFailure;
  if (options.all) return UpdateAll(updater.Config(), updater.Image(), ChoiceOf(options), sink);
  if (!ConnectChosen(updater, device, options, sink)) return kExitFailure;
  if (!updater.StartUpdate()) return kExitFailure;
  updater.JoinWorker();
  return updater.Outcome() == UpdateOutcome::Succeeded ? kExitOk : kExitFailure;
}

int Station(Updater& updater, const Options& options, ProgressSink& sink) {
  if (Browse(updater, options) != ImageState::Verified) return kExitFailure;
  return RunStation(updater.Config(), updater.Image(), ChoiceOf(options), sink);
}

int RunWith(const Options& options, ProgressSink& sink) {
  CHIDDevice device;
  VerboseChannel verbose(device, stderr);
  Updater updater(options.verbose ? static_cast<DeviceChannel&>(verbose) : device, sink);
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
