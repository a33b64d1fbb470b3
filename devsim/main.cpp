// kelmir-devsim: runs a program against a simulated bootloader device, or writes a firmware
// image for the configuration.

#include <sys/prctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <tuple>

#include "common/standard_streams.hpp"
#include "common/text.hpp"
#include "common/version.hpp"
#include "config/config_file.hpp"
#include "config/load_config.hpp"
#include "devsim/child_process.hpp"
#include "devsim/device_strings.hpp"
#include "devsim/firmware_image.hpp"
#include "devsim/numbering.hpp"
#include "devsim/session.hpp"

namespace kelmir::devsim {
namespace {

// Exit status for bad arguments, kept apart from 1, which the entry points return when a file
// can't be read or written or the session can't be prepared.
constexpr int kUsageError = 2;

// Keeps only the latest log line or message, so a configuration that fails to load reports the
// loader's last word.
class LastLine : public EventSink {
 public:
  void AppendLog(const std::wstring& line) override { last = line; }
  void ShowMessage(const std::wstring& text) override { last = text; }
  std::wstring last;
};

void Fail(const std::string& message) {
  std::fprintf(stderr, "kelmir-devsim: %s\n", message.c_str());
}

// The configuration as the updater reads it: embedded, or the given document.
bool ReadConfiguration(const std::string& path, UpdaterConfig& config) {
  // An empty path loads the embedded document.
  LastLine sink;
  const ConfigLoad load = LoadConfigFrom(path, config, sink);
  // A file that can't be read is reported with its path. A document that reads but doesn't load is
  // reported with the sink's last line.
  if (!load.fileError.empty()) {
    Fail("cannot read " + path + ": " + load.fileError);
    return false;
  }
  if (!load.loaded) std::fprintf(stderr, "%s\n", WideToUtf8(sink.last).c_str());
  return load.loaded;
}

std::optional<std::vector<std::uint8_t>> VersionsFor(const UpdaterConfig& config,
                                                     const std::string& text) {
  // Without --versions every section gets version 1: three sections give {1, 1, 1}.
  if (text.empty()) return std::vector<std::uint8_t>(config.sections.size(), 1);
  std::string error;
  // ParseVersions is told the section count, so a list with the wrong number of entries fails
  // here.
  auto versions = ParseVersions(text, config.sections.size(), error);
  if (!versions) Fail("--versions " + text + ": " + error);
  return versions;
}

// Parses the arguments; gives the exit status when the run ends here (help, or a usage error).
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, version or error text and returns 0 for help and --version, so any
    // nonzero code maps to the usage status.
    return app.exit(e) == 0 ? 0 : kUsageError;
  }
  return std::nullopt;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Closing before the check makes a failed flush of the buffered bytes show up in the stream
  // state.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail("cannot write " + path);
  return static_cast<bool>(out);
}

// argv is shifted by one, so CLI11 sees "make-image" where the program name would be.
int MakeImageMain(int argc, char** argv) {
  CLI::App app("Writes a valid firmware image for the configuration.", "kelmir-devsim make-image");
  std::string out, configPath, versionText;
  app.add_option("OUT", out, "image file to write")->required();
  app.add_option("--versions", versionText, "version byte of each section, e.g. 3-17 (default 1 each)");
  app.add_option("--config", configPath, "configuration document (default: the embedded one)");
  if (const auto parsed = Parse(app, argc, argv)) return *parsed;

  UpdaterConfig config;
  if (!ReadConfiguration(configPath, config)) return 1;
  const auto versions = VersionsFor(config, versionText);
  // Configuration failures exit 1 and a bad --versions exits 2, the same as in RunMain.
  if (!versions) return kUsageError;
  return WriteFile(out, MakeFirmwareImage(config, *versions)) ? 0 : 1;
}

struct Options {
  std::string configPath;
  std::string versions;
  std::string vid;
  std::string pid;
  bool absent = false;
  int devices = 1;
  std::string serial = "SIM0001";
  std::vector<int> appearAfter;
  // Unset means a device that leaves stays gone.
  std::optional<int> replugAfter;
  std::vector<std::string> faults;
  int latencyMs = 0;
  int lateMs = 4000;
  std::string flashOut;
  std::string transcript;
  std::string timing;
  bool noUevents = false;
  std::vector<std::string> command;
};

// The preload's fd table holds 50 open emulated nodes per process.
constexpr int kMaxDevices = 32;

// Base 0 accepts decimal, 0x hex and 0-prefixed octal: "0x1209" gives 4617. "12ab" is refused
// because parsing stops early, "0x10000" is over 16 bits, and "-1" wraps past 0xFFFF and is
// refused too. An empty or non-numeric string throws, which is caught.
std::optional<std::uint16_t> ParseId(const std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 0);
    if (used == text.size() && value <= 0xFFFF) return static_cast<std::uint16_t>(value);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void AddRunOptions(CLI::App& app, Options& o) {
  app.add_option("--config", o.configPath, "configuration document (default: the embedded one)");
  app.add_option("--versions", o.versions, "the device's versions, one per section, e.g. 3-17 (default 1 each)");
  app.add_option("--vid", o.vid, "USB vendor id the device shows (default: the configuration's)");
  app.add_option("--pid", o.pid, "USB product id the device shows (default: the configuration's)");
  app.add_flag("--absent", o.absent, "no device ever appears");
  app.add_option("--devices", o.devices, "number of devices (default 1)")->check(CLI::Range(1, kMaxDevices));
  app.add_option("--serial", o.serial, "serial number of the first device (default SIM0001)");
  // "100,2500" splits into two times, one for each of the first two devices.
  app.add_option("--appear-after", o.appearAfter, "MS[,MS...]: device i appears MS ms after the command starts")
      ->delimiter(',')
      ->check(CLI::Range(0, 3600000));
  app.add_option("--replug-after", o.replugAfter,
                 "MS: a device that leaves (unplug, vanish or leave fault) comes back MS ms later")
      ->check(CLI::Range(0, 3600000));
  // Each --fault takes exactly one value, and repeated options accumulate rather than overwrite.
  app.add_option("--fault", o.faults, "[DEVICE/]COMMAND:ACTION[:FROM[:COUNT]], any number of times")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--latency-ms", o.latencyMs, "delay of every reply")->check(CLI::Range(0, 3600000));
  app.add_option("--late-ms", o.lateMs, "delay of a reply under a late fault")->check(CLI::Range(0, 3600000));
  app.add_option("--flash-out", o.flashOut, "write the device's flash here at the end");
  app.add_option("--transcript", o.transcript, "write every report, H host and D device, here");
  app.add_option("--timing", o.timing, "write the download time (erase reply to end command) here");
  app.add_flag("--no-uevents", o.noUevents,
               "devices come and go without uevents: only enumeration notices them");
}

// Reads the options before the first "--" and takes everything after it as the command,
// untouched: CLI11 would end only a repeatable option's values at a "--".
std::optional<int> ParseRunOptions(int argc, char** argv, Options& o) {
  CLI::App app(
      "kelmir-devsim [OPTIONS] -- COMMAND [ARGS...]\n"
      "Runs COMMAND against simulated bootloader devices on emulated hidraw interfaces.\n"
      "Also: kelmir-devsim make-image OUT.bin [--versions 3-17] [--config FILE]",
      "kelmir-devsim");
  app.set_version_flag("--version", std::string("kelmir-devsim ") + kProductVersion);
  AddRunOptions(app, o);
  // Gives the index of the first "--", or argc if there is none; CLI11 sees only the words before
  // it. For {prog, --devices, 2, --, cmd, x} the separator is 3 and the command is {cmd, x}.
  const int separator = static_cast<int>(std::find(argv, argv + argc, std::string("--")) - argv);
  if (const auto parsed = Parse(app, separator, argv)) return parsed;
  // Without a "--" both bounds are argc, so the command is empty and is refused just below.
  o.command.assign(argv + std::min(separator + 1, argc), argv + argc);
  if (o.command.empty()) {
    Fail("no command given: kelmir-devsim [OPTIONS] -- COMMAND [ARGS...]");
    return kUsageError;
  }
  // Fewer times than devices is allowed: the devices after the list keep their default arrival.
  if (static_cast<int>(o.appearAfter.size()) > o.devices) {
    Fail("--appear-after: more times than devices (" + std::to_string(o.devices) + ")");
    return kUsageError;
  }
  return std::nullopt;
}

std::optional<std::vector<ScopedFault>> ReadFaults(const std::vector<std::string>& texts, int devices) {
  std::vector<ScopedFault> faults;
  for (const std::string& text : texts) {
    std::string error;
    const auto fault = ParseScopedFault(text, error);
    if (!fault) {
      Fail("--fault " + text + ": " + error);
      return std::nullopt;
    }
    // Only a fault that names a device is checked; a device number above --devices is refused.
    if (fault->device && *fault->device > static_cast<std::uint32_t>(devices)) {
      Fail("--fault " + text + ": there is no device " + std::to_string(*fault->device));
      return std::nullopt;
    }
    faults.push_back(*fault);
  }
  return faults;
}

// True when `text` can be a device string; says why not otherwise, naming `what`.
bool Carried(const std::string& what, const std::string& text) {
  const std::string why = WhyNotCarried(text);
  if (!why.empty()) Fail(what + " can't be a device string: " + why);
  return why.empty();
}

std::optional<HidIdentity> ReadIdentity(const UpdaterConfig& config, const Options& o) {
  // The ids and the names default to the configuration; the serial comes from --serial.
  HidIdentity identity{static_cast<std::uint16_t>(config.vid), static_cast<std::uint16_t>(config.pid),
                       "Kelmir", WideToUtf8(config.deviceName) + " Bootloader", o.serial};
  // The serial is shown with its control characters escaped, so the message stays readable.
  if (!Carried("--serial " + EscapeControlsUtf8(o.serial), o.serial)) return std::nullopt;
  // Each tuple pairs an option's text with the field it overrides and the option name used in
  // messages. An empty text keeps the configuration's id.
  for (auto [text, id, name] : {std::tuple(&o.vid, &identity.vid, "--vid"),
                                std::tuple(&o.pid, &identity.pid, "--pid")}) {
    if (text->empty()) continue;
    const auto value = ParseId(*text);
    if (!value) {
      Fail(std::string(name) + " " + *text + ": expected a 16-bit number such as 0x1209");
      return std::nullopt;
    }
    *id = *value;
  }
  return identity;
}

// Device `number`'s settings: its serial, its time of arrival and, when there are several, its
// own evidence files.
DeviceSettings SettingsOf(int number, const HidIdentity& identity, const Options& o) {
  // A file is numbered only when a path was given and there are several devices. With --devices 2
  // and --flash-out flash.bin, the files are flash-1.bin and flash-2.bin.
  const auto file = [&](const std::string& path) {
    return path.empty() || o.devices == 1 ? path : NumberedPath(path, number);
  };
  DeviceSettings settings;
  settings.number = number;
  settings.identity = identity;
  settings.flashOut = file(o.flashOut);
  settings.transcript = file(o.transcript);
  settings.timing = file(o.timing);
  // Device 1 keeps the given serial, and later devices count on from it.
  settings.identity.serial = NumberedSerial(o.serial, number);
  const auto index = static_cast<std::size_t>(number - 1);
  if (index < o.appearAfter.size()) settings.appearAfter = std::chrono::milliseconds(o.appearAfter[index]);
  // --absent overrides any --appear-after time, so no device ever arrives.
  if (o.absent) settings.appearAfter.reset();
  if (o.replugAfter) settings.replugAfter = std::chrono::milliseconds(*o.replugAfter);
  return settings;
}

// umockdev delivers uevents to the command only when the harness runs under its preload library
// too: run this program again under it, once. Without it everything but udev monitors works.
void RerunUnderPreload(char** argv) {
  // The re-run finds itself under the preload and returns here, so it execs at most once.
  if (UnderPreload()) return;
  std::vector<std::string> environment = CommandEnvironment();
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  // On success execve doesn't return. The same argv runs again with the command's environment, and
  // on failure the run goes on without uevents.
  execve("/proc/self/exe", argv, env.data());
  Fail(std::string("cannot run again under the umockdev preload (udev monitors will see no events): ") +
       std::strerror(errno));
}

int RunMain(int argc, char** argv) {
  Options o;
  if (const auto exit = ParseRunOptions(argc, argv, o)) return *exit;
  UpdaterConfig config;
  if (!ReadConfiguration(o.configPath, config)) return 1;
  // The product string is the description's device name: a description it can't carry fails.
  if (!Carried("the description's device name", WideToUtf8(config.deviceName))) return 1;
  const auto versions = VersionsFor(config, o.versions);
  const auto faults = ReadFaults(o.faults, o.devices);
  const auto identity = ReadIdentity(config, o);
  // The three checks above all run before this test, so every bad option is reported in a single
  // run.
  if (!versions || !faults || !identity) return kUsageError;
  // Outside the preload, umockdev's uevents reach no one.
  if (!o.noUevents) RerunUnderPreload(argv);

  // Before any thread exists, so that only the waiting thread sees these signals.
  BlockForwardedSignals();
  // umockdev's preload sleeps after every call; a small timer slack keeps those sleeps short.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  const DeviceTiming timing{std::chrono::milliseconds(o.latencyMs), std::chrono::milliseconds(o.lateMs)};
  Session session;
  // Each device gets its own bootloader built from the same configuration and versions, and only
  // the faults that apply to its number.
  for (int number = 1; number <= o.devices; ++number) {
    session.AddDevice(SimulatedDevice(Bootloader(config, *versions),
                                      FaultPlan(FaultsOfDevice(*faults, static_cast<std::uint32_t>(number))),
                                      timing),
                      SettingsOf(number, *identity, o));
  }
  std::string error;
  if (!session.Prepare(error)) {
    Fail(error);
    return 1;
  }
  // The exit status is what Session::Run gives back for the command.
  return session.Run(o.command);
}

}  // namespace
}  // namespace kelmir::devsim

int main(int argc, char** argv) {
  // Runs first, before any message could go out on a standard stream.
  kelmir::ReserveStandardStreams();
  // make-image is recognised only as the very first argument.
  if (argc > 1 && std::string(argv[1]) == "make-image") {
    return kelmir::devsim::MakeImageMain(argc - 1, argv + 1);
  }
  return kelmir::devsim::RunMain(argc, argv);
}
