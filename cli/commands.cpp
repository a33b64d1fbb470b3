#include "cli/commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include <unistd.h>

#include "cli/environment.hpp"
#include "cli/progress_sink.hpp"
#include "common/text.hpp"
#include "config/load_config.hpp"
#include "device/hid_device.hpp"
#include "update/updater.hpp"

namespace kelmir::cli {
namespace {

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

int Verify(Updater& updater, const Options& options) {
  return updater.Browse(Utf8ToWide(options.image)) == ImageState::Verified ? kExitOk
                                                                          : kExitFailure;
}

int List(const UpdaterConfig& config, EventSink& sink) {
  const auto interfaces = ListInterfaces(config.vid, config.pid);
  for (const HidInterfaceInfo& i : interfaces) {
    const std::wstring path = EscapeControls(Utf8ToWide(i.path));
    sink.AppendLog(FormatWide(L"%s 0x%04x 0x%04x %s %s", path.c_str(), i.vendorId, i.productId,
                              EscapeControls(i.manufacturer).c_str(),
                              EscapeControls(i.product).c_str()));
  }
  return interfaces.empty() ? kExitFailure : kExitOk;
}

int Update(Updater& updater, const Options& options) {
  // An image that failed its checks never reaches the device.
  if (updater.Browse(Utf8ToWide(options.image)) != ImageState::Verified) return kExitFailure;
  if (!updater.Connect()) return kExitFailure;
  updater.StartUpdate();
  updater.JoinWorker();
  return updater.Outcome() == UpdateOutcome::Succeeded ? kExitOk : kExitFailure;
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
    const auto document = ReadFile(options.configFile);
    if (!document) {
      std::fprintf(stderr, "Can't read config file %s: %s\n",
                   EscapeControlsUtf8(options.configFile).c_str(), std::strerror(errno));
      return kExitFailure;
    }
    loaded = LoadConfigDocument(std::span(*document), updater.config, sink, logStartup);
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

}  // namespace

int Run(const Options& options) {
  ProgressSink sink(stdout, stderr, isatty(STDERR_FILENO) == 1);
  const int status = RunWith(options, sink);
  return StatusAfterOutput(status, sink.WriteError());
}

}  // namespace kelmir::cli
