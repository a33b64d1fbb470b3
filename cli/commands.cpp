#include "cli/commands.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "cli/command_table.hpp"
#include "cli/devices.hpp"
#include "cli/history_command.hpp"
#include "cli/environment.hpp"
#include "cli/json_sink.hpp"
#include "cli/many_devices.hpp"
#include "cli/progress_choice.hpp"
#include "cli/stop_signal.hpp"
#include "cli/text_output.hpp"
#include "cli/verbose_channel.hpp"
#include "common/text.hpp"
#include "config/config_file.hpp"
#include "device/hid_device.hpp"
#include "history/history_path.hpp"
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

// The device an update's Connect went to, for the history when a signal ends the run before the
// erase. The signal's thread reads it: it is written once, before that Connect starts.
class ConnectAttempt {
 public:
  void Begin(const DeviceSelection& device) {
    device_ = device;
    begun_.store(true);
  }
  bool Begun() const { return begun_.load(); }
  HidInterfaceInfo Device() const { return {device_.path, 0, 0, device_.serial, {}, {}}; }

 private:
  DeviceSelection device_;
  std::atomic<bool> begun_{false};
};

// Connect to the one device the options mean; never to one picked by chance among several.
bool ConnectChosen(Updater& updater, CHIDDevice& device, const Options& options, Output& sink,
                   ConnectAttempt* attempt = nullptr) {
  const DeviceChoice choice = ChoiceOf(options);
  AwaitDevice(updater.Config(), choice, sink);
  DeviceSelection chosen;
  switch (ChooseDevice(updater.Config(), choice.selection, sink, chosen)) {
    case Choice::Ambiguous:
      return false;
    case Choice::NoMatch:
      device.Select(choice.selection);
      if (attempt != nullptr) attempt->Begin(choice.selection);
      if (updater.Connect()) {  // it arrived meanwhile
        sink.SetDevice(EscapeControls(Utf8ToWide(device.OpenedPath())));
        return true;
      }
      if (!choice.selection.Any()) {
        sink.AppendLog(L"No device matches " + EscapeControls(choice.selection.Describe()));
      }
      return false;
    case Choice::Chosen:
      device.Select(chosen);
      sink.SetDevice(EscapeControls(Utf8ToWide(chosen.path)));
      if (attempt != nullptr) attempt->Begin(chosen);
      return updater.Connect();
  }
  return false;
}

// How a Connect, and the update after it if one ran, ended; a failure before any Connect keeps
// no line here (the output knows the last one).
UpdateResult SingleResult(const Updater& updater, bool updateRan, std::uint32_t began) {
  const ConnectResult& connect = updater.LastConnect();
  UpdateResult result;
  if (updateRan) {
    result = updater.Result();
  } else {
    result.outcome = connect.connected ? UpdateOutcome::Succeeded : UpdateOutcome::Failed;
    result.failure = connect.failure;
    result.failureNumber = connect.failureNumber;
  }
  if (connect.connected) result.versionsBefore = connect.versions;
  result.elapsedMs = TickCount() - began;
  return result;
}

int Ended(Output& output, const UpdateResult& result) {
  output.Ended(result);
  return result.outcome == UpdateOutcome::Succeeded ? kExitOk : kExitFailure;
}

int VerifyFailed(Output& output) {
  UpdateResult failed;
  failed.outcome = UpdateOutcome::Failed;
  return Ended(output, failed);
}

int Connect(Updater& updater, CHIDDevice& device, const Options& options, Output& output) {
  const std::uint32_t began = TickCount();
  ConnectChosen(updater, device, options, output);
  return Ended(output, SingleResult(updater, false, began));
}

// An update that never started because its Connect failed is an attempt too; the job records
// those that started.
void RecordFailedConnect(const Updater& updater, const CHIDDevice& device,
                         const UpdateHistory& history, UpdateResult result,
                         std::chrono::system_clock::time_point startedAt, Output& output) {
  if (updater.LastConnect().failure.empty()) return;  // no Connect was made
  result.startedAt = startedAt;
  result.endedAt = std::chrono::system_clock::now();
  HidInterfaceInfo tried = device.OpenedInterface();
  if (tried.path.empty()) tried.path = device.Selection().path;
  if (tried.serial.empty()) tried.serial = device.Selection().serial;
  history.Record({tried, updater.Identity()}, result, output);
}

int UpdateOne(Updater& updater, CHIDDevice& device, const Options& options, Output& output,
              StopSignals& stop, const UpdateHistory& history) {
  const std::uint32_t began = TickCount();
  const auto startedAt = std::chrono::system_clock::now();
  ConnectAttempt attempt;
  stop.Add(updater, [&updater, &attempt, startedAt] {
    if (attempt.Begun()) updater.RecordAbandoned(attempt.Device(), startedAt);
  });
  bool updateRan = false;
  if (ConnectChosen(updater, device, options, output, &attempt) && updater.StartUpdate()) {
    updater.JoinWorker();
    updateRan = true;
  }
  stop.Remove(&updater);  // before `attempt` goes
  const UpdateResult result = SingleResult(updater, updateRan, began);
  if (!updateRan) RecordFailedConnect(updater, device, history, result, startedAt, output);
  const int status = Ended(output, result);
  return result.interrupted ? stop.Status() : status;
}

Firmware FirmwareOf(const Updater& updater, const UpdateHistory& history) {
  return {updater.Config(), updater.Image(), updater.Identity(), history};
}

int Update(Updater& updater, CHIDDevice& device, const Options& options, Output& output,
           StopSignals& stop, const UpdateHistory& history) {
  // An image that failed its checks never reaches the device.
  if (Browse(updater, options) != ImageState::Verified) return VerifyFailed(output);
  if (options.all) return UpdateAll(FirmwareOf(updater, history), ChoiceOf(options), output, stop);
  return UpdateOne(updater, device, options, output, stop, history);
}

int Station(Updater& updater, const Options& options, Output& output, StopSignals& stop,
            const UpdateHistory& history) {
  if (Browse(updater, options) != ImageState::Verified) return VerifyFailed(output);
  return RunStation(FirmwareOf(updater, history), ChoiceOf(options), output, stop);
}

int List(const UpdaterConfig& config, Output& output) {
  const auto interfaces = ListInterfaces(config.vid, config.pid);
  for (const HidInterfaceInfo& i : interfaces) output.Listed(i);
  if (interfaces.empty()) output.ShowMessage(L"no matching device");
  return interfaces.empty() ? kExitFailure : kExitOk;
}

int RunWith(const Options& options, Output& sink) {
  // Before any thread starts, so that only its watcher takes the signals.
  std::optional<StopSignals> stop;
  if (FindCommand(options.command)->handlesStopSignals) stop.emplace(sink);
  CHIDDevice device;
  VerboseChannel verbose(device, stderr);
  Updater updater(options.verbose ? static_cast<DeviceChannel&>(verbose) : device, sink);
  updater.SetDebugMode(options.debug);
  const UpdateHistory history("kelmir-cli", DefaultHistoryPath());
  updater.SetHistory(&history);

  const ConfigLoad load = updater.LoadConfiguration(options.configFile, options.command == "config");
  if (!load.fileError.empty()) {
    std::fprintf(stderr, "kelmir-cli: Can't read config file %s: %s\n",
                 EscapeControlsUtf8(options.configFile).c_str(), load.fileError.c_str());
    return kExitFailure;
  }
  if (!load.loaded) return kExitFailure;
  const UpdaterConfig& config = updater.Config();

  if (options.command == "config") return kExitOk;
  if (options.command == "verify") return Verify(updater, options);
  if (options.command == "list") return List(config, sink);
  if (options.command == "connect") return Connect(updater, device, options, sink);
  sink.SetTotalBytes(config);
  if (options.command == "update") return Update(updater, device, options, sink, *stop, history);
  if (options.command == "station") return Station(updater, options, sink, *stop, history);
  return kExitUsage;
}

}  // namespace

int Run(const Options& options) {
  if (options.command == "history") {
    const int status = PrintHistory({DefaultHistoryPath(), options.devicePath, options.serial,
                                     options.since, options.limit, options.json});
    return StatusAfterOutput(status, 0);
  }
  // In JSON, messages are events on standard output too: standard error keeps diagnostics only.
  if (options.json) {
    JsonSink output(stdout);
    const int status = RunWith(options, output);
    return StatusAfterOutput(status, output.WriteError());
  }
  TextOutput output(stdout, stderr,
                    DrawsProgressLine(isatty(STDERR_FILENO) == 1, std::getenv("TERM"),
                                      options.noProgress),
                    options.quiet);
  const int status = RunWith(options, output);
  output.Finish(status != kExitOk);
  return StatusAfterOutput(status, output.WriteError());
}

}  // namespace kelmir::cli
