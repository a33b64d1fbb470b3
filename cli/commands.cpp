#include "cli/commands.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "cli/attempt_output.hpp"
#include "cli/command_table.hpp"
#include "cli/devices.hpp"
#include "cli/history_command.hpp"
#include "cli/sync_command.hpp"
#include "history/upload_thread.hpp"
#include "cli/environment.hpp"
#include "cli/json_sink.hpp"
#include "cli/many_devices.hpp"
#include "cli/progress_choice.hpp"
#include "cli/stop_signal.hpp"
#include "cli/text_output.hpp"
#include "cli/verbose_channel.hpp"
#include "common/catalog.hpp"
#include "common/journal_stream.hpp"
#include "common/text.hpp"
#include "config/config_file.hpp"
#include "device/access_probe.hpp"
#include "device/hid_device.hpp"
#include "history/history_path.hpp"
#include "update/updater.hpp"

namespace kelmir::cli {
namespace {

// Browse: a file that can't be read is named as given, with the system's reason.
ImageState Browse(Updater& updater, const Options& options) {
  updater.SetShowsPathAsGiven(true);
  return updater.Browse(options.image);
}

// An image that fails its checks gets what to do on standard error, after its fixed lines.
int Verify(Updater& updater, const Options& options, Output& output) {
  const ImageState state = Browse(updater, options);
  if (state == ImageState::VerifyFailed) {
    output.Finish(true);  // -q keeps the failed check's line, before what to do about it
    output.ShowMessage(Tr(Text::VerifyFailedAdvice));
  }
  return state == ImageState::Verified ? kExitOk : kExitFailure;
}

DeviceChoice ChoiceOf(const Options& options) {
  DeviceChoice choice{{options.devicePath, Utf8ToWide(options.serial), options.port}, options.wait, {}};
  if (options.waitSeconds > 0) {
    choice.waitLimit = std::chrono::milliseconds(static_cast<std::int64_t>(options.waitSeconds * 1000));
  }
  return choice;
}

// The device an update or a Connect goes to, never one picked by chance among several, found on its attempt's worker so that a signal while waiting
// ends that attempt as any other.
Locator LocatorFor(const UpdaterConfig& config, DeviceChoice choice) {
  return [&config, choice](EventSink& sink) {
    AwaitDevice(config, choice, sink);
    DeviceSelection chosen;
    switch (ChooseDevice(config, choice.selection, sink, chosen)) {
      case Choice::Ambiguous:
        return LocatedDevice{};
      case Choice::Chosen:
        return LocatedDevice{true, chosen, true, {}};
      case Choice::NoMatch:
        break;
    }
    // Connect anyway: it may have arrived meanwhile.
    const std::wstring unmatched =
        choice.selection.Any()
            ? std::wstring()
            : L"No device matches " + EscapeControls(choice.selection.Describe());
    return LocatedDevice{true, choice.selection, false, unmatched};
  };
}

// An image that failed its checks: the update ends before it began, its lines told already.
int VerifyFailed(const Updater& updater, Output& output) {
  Attempt refused({}, {}, updater.Config(), updater.Image());
  OutputObserver shown(output);
  refused.AddObserver(shown);
  refused.EndUnstarted({});
  return kExitFailure;
}

// An attempt that ends once the device is in upgrade mode.
int Connect(const Updater& updater, const Options& options, Output& output) {
  Attempt attempt(LocatorFor(updater.Config(), ChoiceOf(options)),
                  ChannelsFor(options.verbose, false), updater.Config(), updater.Image());
  attempt.SetConnectOnly(true);
  attempt.SetSaysFoundDevice(true);
  OutputObserver shown(output);
  attempt.AddObserver(shown);
  if (!attempt.Start()) return kExitFailure;
  attempt.Join();
  return attempt.Result().outcome == UpdateOutcome::Succeeded ? kExitOk : kExitFailure;
}

int UpdateOne(const Updater& updater, const Options& options, Output& output, StopSignals& stop,
              const UpdateHistory& history) {
  Attempt attempt(LocatorFor(updater.Config(), ChoiceOf(options)),
                  ChannelsFor(options.verbose, false), updater.Config(), updater.Image());
  attempt.SetSkipCurrent(options.skipCurrent);
  attempt.SetSaysFoundDevice(true);
  HistoryObserver recorder(history, updater.Identity(), attempt.Lines());
  OutputObserver shown(output);
  attempt.AddObserver(recorder);
  attempt.AddObserver(shown);
  attempt.SetTellsStopBeforeErase(true);
  if (!stop.Start(attempt)) return stop.LastSignal();
  attempt.WaitEnded();
  stop.Remove(&attempt);
  const int status = stop.StatusOf(attempt.Result());
  stop.EndRun({&attempt}, status);
  return status;
}

Firmware FirmwareOf(const Updater& updater, const UpdateHistory& history, const Options& options) {
  return {updater.Config(), updater.Image(), updater.Identity(), history,
          ChannelsFor(options.verbose, true), options.skipCurrent};
}

int Update(Updater& updater, const Options& options, Output& output, StopSignals& stop,
           const UpdateHistory& history) {
  // An image that failed its checks never reaches the device.
  if (Browse(updater, options) != ImageState::Verified) return VerifyFailed(updater, output);
  if (options.all) {
    return UpdateAll(FirmwareOf(updater, history, options), ChoiceOf(options), output, stop);
  }
  return UpdateOne(updater, options, output, stop, history);
}

// One line at error priority, with the file and the reason, for the service's status and log.
int StationCantStart(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "%skelmir-cli: the station can't start: %s: %s\n",
               ConnectedToJournal(stderr) ? JournalPrefix(Priority::Error).c_str() : "",
               EscapeControlsUtf8(file).c_str(), EscapeControlsUtf8(why).c_str());
  return kExitNotConfigured;
}

int Station(Updater& updater, const Options& options, Output& output, StopSignals& stop,
            const UpdateHistory& history) {
  const FileStamp stamp = StampOf(options.image);
  switch (Browse(updater, options)) {
    case ImageState::Verified:
      break;
    case ImageState::LoadFailed:
      (void)VerifyFailed(updater, output);
      return StationCantStart(options.image, updater.Image().LoadError());
    default:
      (void)VerifyFailed(updater, output);
      return StationCantStart(options.image, "the image does not pass verification");
  }
  StationImage image(options.image, updater.Config(), options.debug,
                     std::make_shared<const LoadedImage>(updater.Image(), updater.Identity()),
                     stamp);
  return RunStation(FirmwareOf(updater, history, options), image, ChoiceOf(options), output, stop);
}

std::unique_ptr<UploadThread> StartUpload(const Options& options) {
  const ServerSettingsLoad load = LoadServerSettingsFromSystem(options.serverConfig, options.server);
  if (!load.settings) {
    std::fprintf(stderr, "kelmir-cli: records are not uploaded: the server's settings: %s\n",
                 EscapeControlsUtf8(load.error).c_str());
    return nullptr;
  }
  if (!load.settings->enabled) return nullptr;
  return std::make_unique<UploadThread>(DefaultHistoryPath(), *load.settings,
                                        [](const std::string& line) {
                                          std::fprintf(stderr, "kelmir-cli: upload: %s\n",
                                                       EscapeControlsUtf8(line).c_str());
                                        });
}

int List(const UpdaterConfig& config, Output& output) {
  const auto interfaces = ListInterfaces(config.vid, config.pid);
  for (const HidInterfaceInfo& i : interfaces) output.Listed(i);
  if (interfaces.empty()) output.ShowMessage(L"no matching device");
  // Once, for the first device marked: what the mark means and what would let this user in.
  const auto denied = std::find_if(interfaces.begin(), interfaces.end(),
                                   [](const HidInterfaceInfo& i) { return !i.mayOpen; });
  if (denied != interfaces.end()) {
    output.ShowNotice({L"no-access: this user may not open " +
                           EscapeControls(Utf8ToWide(denied->path)),
                       DiagnoseAccess(ProbeAccess(denied->path)).text, MessageIcon::Warning});
  }
  return interfaces.empty() ? kExitFailure : kExitOk;
}

}  // namespace

int RunWith(const Options& options, Output& sink) {
  // Before any thread starts, so that only its watcher takes the signals.
  std::optional<StopSignals> stop;
  if (FindCommand(options.command)->handlesStopSignals) {
    // A station tells how it went; an update before any attempt has nothing to tell.
    stop.emplace(sink, options.command == "station" ? StopSignals::WhenIdle::Return
                                                    : StopSignals::WhenIdle::Exit);
  }
  CHIDDevice device;
  VerboseChannel verbose(device, stderr);
  Updater updater(options.verbose ? static_cast<DeviceChannel&>(verbose) : device, sink);
  updater.SetDebugMode(options.debug);
  // The station sends its records to the central server, if one is configured, on a thread of
  // its own: an update never waits on the network.
  const std::unique_ptr<UploadThread> upload =
      options.command == "station" ? StartUpload(options) : nullptr;
  const UpdateHistory history("kelmir-cli", DefaultHistoryPath(), [&upload] {
    if (upload) upload->Wake();
  });

  const ConfigLoad load = updater.LoadConfiguration(options.configFile, options.command == "config");
  const bool station = options.command == "station";
  if (!load.fileError.empty()) {
    if (station) return StationCantStart(options.configFile, load.fileError);
    std::fprintf(stderr, "kelmir-cli: Can't read config file %s: %s\n",
                 EscapeControlsUtf8(options.configFile).c_str(), load.fileError.c_str());
    return kExitFailure;
  }
  if (!load.loaded) {
    return station ? StationCantStart(options.configFile.empty() ? "the built-in description"
                                                                 : options.configFile,
                                      "the device description does not load")
                   : kExitFailure;
  }
  const UpdaterConfig& config = updater.Config();

  if (options.command == "config") return kExitOk;
  if (options.command == "verify") return Verify(updater, options, sink);
  if (options.command == "list") return List(config, sink);
  if (options.command == "connect") return Connect(updater, options, sink);
  sink.SetTotalBytes(config);
  if (options.command == "update") return Update(updater, options, sink, *stop, history);
  if (options.command == "station") return Station(updater, options, sink, *stop, history);
  return kExitUsage;
}

int Run(const Options& options) {
  if (options.command == "sync") return RunSync(options);
  if (options.command == "history") {
    const bool own = options.historyFile.empty();
    int writeError = 0;
    const int status = PrintHistory({own ? DefaultHistoryPath() : options.historyFile, !own,
                                     options.devicePath, options.serial, options.since,
                                     options.limit, options.json, options.port,
                                     options.serverHistory, options.imageFilter, options.station,
                                     options.serverConfig, options.server},
                                    writeError);
    return StatusAfterOutput(status, writeError);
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
