#include "cli/commands.hpp"

#include <cstdio>

#include <unistd.h>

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

int List(const UpdaterConfig& config, EventSink& sink) {
  const auto interfaces = ListInterfaces(config.vid, config.pid);
  for (const HidInterfaceInfo& i : interfaces) {
    sink.AppendLog(FormatWide(L"%s 0x%04x 0x%04x %s %s", Utf8ToWide(i.path).c_str(), i.vendorId,
                              i.productId, i.manufacturer.c_str(), i.product.c_str()));
  }
  return interfaces.empty() ? kExitFailure : kExitOk;
}

int Update(Updater& updater, const Options& options) {
  // An image that failed its checks never reaches the device.
  if (updater.Browse(options.image) != ImageState::Verified) return kExitFailure;
  if (!updater.Connect()) return kExitFailure;
  updater.StartUpdate();
  updater.JoinWorker();
  return updater.Outcome() == UpdateOutcome::Succeeded ? kExitOk : kExitFailure;
}

}  // namespace

int Run(const Options& options) {
  ProgressSink sink(stdout, stderr, isatty(STDERR_FILENO) == 1);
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
      std::fprintf(stderr, "Can't read config file %s: %s\n", options.configFile.c_str(),
                   document.error.c_str());
      return kExitFailure;
    }
    loaded = LoadConfigDocument(std::span(document.bytes), updater.config, sink, logStartup);
  }
  if (!loaded) return kExitFailure;

  if (options.command == "config") return kExitOk;
  if (options.command == "verify") return Verify(updater, options);
  if (options.command == "list") return List(updater.config, sink);
  if (options.command == "connect") return updater.Connect() ? kExitOk : kExitFailure;
  if (options.command == "update") {
    sink.SetTotalBytes(updater.config);
    return Update(updater, options);
  }
  return kExitUsage;
}

}  // namespace kelmir::cli
