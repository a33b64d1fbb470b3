/*
 * Holds the tool's single table of options and commands as constant arrays and answers lookups
 * into it for the parser, the help texts and the completion script. Each command lists only its
 * own options. Takes adds the global ones for every command and the device-selection ones for
 * commands whose selectsDevice is set, so those are not repeated per command. Lookups are linear
 * finds by name or id, returning pointers into static arrays that stay valid for the whole run.
 */
#include "cli/command_table.hpp"

#include <algorithm>
#include <array>

namespace kelmir::cli {
namespace {

using enum OptionId;

// Lookups return the first match, so long names, and short names other than '\0', must each appear
// once. This order is the order completion lists the options in.
constexpr std::array kOptions = {
    OptionSpec{Help, 'h', "help", OptionValue::None, "", "Print this help, or the command's"},
    OptionSpec{Version, 'V', "version", OptionValue::None, "", "Print the version"},
    OptionSpec{Debug, '\0', "debug", OptionValue::None, "",
               "Log each section's version while verifying"},
    OptionSpec{Config, '\0', "config", OptionValue::Required, "FILE",
               "Read the device description from FILE"},
    OptionSpec{Device, '\0', "device", OptionValue::Required, "PATH",
               "Use the device at PATH, as list prints it"},
    OptionSpec{Serial, '\0', "serial", OptionValue::Required, "TEXT",
               "Use the device with this serial number"},
    OptionSpec{Port, '\0', "port", OptionValue::Required, "PATH",
               "Use the device in this USB port (bus and ports, 1-2.3), as list prints it"},
    OptionSpec{Wait, '\0', "wait", OptionValue::Attached, "SECONDS",
               "Wait for the device: without limit, or up to SECONDS (0: no wait; "
               "at most 86400)"},
    OptionSpec{All, '\0', "all", OptionValue::None, "", "Update every matching device at once"},
    OptionSpec{Json, '\0', "json", OptionValue::None, "",
               "Write JSON Lines events on standard output"},
    OptionSpec{Verbose, 'v', "verbose", OptionValue::None, "",
               "Say on standard error why each open, write, read or image load failed"},
    OptionSpec{Quiet, 'q', "quiet", OptionValue::None, "",
               "Show only failures, advice and the result"},
    OptionSpec{NoProgress, '\0', "no-progress", OptionValue::None, "",
               "Draw no progress line, even on a terminal"},
    OptionSpec{Since, '\0', "since", OptionValue::Required, "DATE",
               "Only updates started then or later (UTC)"},
    OptionSpec{Limit, '\0', "limit", OptionValue::Required, "N", "At most N updates (1 or more)"},
    OptionSpec{File, '\0', "file", OptionValue::Required, "FILE",
               "Read the history in FILE (one set aside, say) instead of your own"},
    OptionSpec{SkipCurrent, '\0', "skip-current", OptionValue::None, "",
               "Leave a device alone that already has the image's versions"},
    OptionSpec{Server, '\0', "server", OptionValue::None, "",
               "Read the central history on the server instead of this PC's"},
    OptionSpec{Image, '\0', "image", OptionValue::Required, "SHA256|NAME",
               "Only updates with this image: its SHA-256, or its file name"},
    OptionSpec{Station, '\0', "station", OptionValue::Required, "ID",
               "Only updates this station sent (its login on the server; with --server)"},
    OptionSpec{Once, '\0', "once", OptionValue::None, "",
               "Send what is pending once, then exit"},
    OptionSpec{Status, '\0', "status", OptionValue::None, "",
               "Show what is pending, the last success and error, and the server"},
    OptionSpec{ServerConfig, '\0', "server-config", OptionValue::Required, "FILE",
               "Read the [server] section from FILE instead of the system-wide file"},
    OptionSpec{Host, '\0', "host", OptionValue::Required, "HOST", "The server's host name"},
    OptionSpec{ServerPort, '\0', "server-port", OptionValue::Required, "PORT",
               "The server's TCP port"},
    OptionSpec{DbName, '\0', "dbname", OptionValue::Required, "NAME", "The server's database"},
    OptionSpec{User, '\0', "user", OptionValue::Required, "NAME", "The station's login"},
    OptionSpec{PassFile, '\0', "passfile", OptionValue::Required, "FILE",
               "The password file (libpq's format)"},
    OptionSpec{SslMode, '\0', "sslmode", OptionValue::Required, "MODE",
               "libpq's sslmode (verify-full unless set)"},
    OptionSpec{SslRootCert, '\0', "sslrootcert", OptionValue::Required, "FILE",
               "The CA certificate the server's certificate must chain to"},
};

// Options that go with every command.
constexpr std::array kGlobal = {Help, Version, Json};

constexpr std::array kConfigOptions = {Debug, Config};
constexpr std::array kVerifyOptions = {Debug, Config, Verbose, Quiet};
constexpr std::array kListOptions = {Config};
constexpr std::array kConnectOptions = {Config, Verbose, Quiet};
constexpr std::array kUpdateOptions = {Debug, Config, All, Verbose, Quiet, NoProgress, SkipCurrent};
constexpr std::array kStationOptions = {Debug,       Config, Verbose,    NoProgress, SkipCurrent,
                                        ServerConfig, Host,   ServerPort, DbName,     User,
                                        PassFile,     SslMode, SslRootCert};
// history does not select a device, so it names Device, Serial and Port itself. Wait is absent, so
// --wait is refused for history.
constexpr std::array kHistoryOptions = {Device, Serial, Port,         Since,      Limit,
                                        File,   Server, Image,        Station,    ServerConfig,
                                        Host,   ServerPort, DbName,   User,       PassFile,
                                        SslMode, SslRootCert};
// sync takes File and the server's connection options but no device options, and selectsDevice is
// false for it.
constexpr std::array kSyncOptions = {Once, Status, File,     ServerConfig, Host,       ServerPort,
                                     DbName, User, PassFile, SslMode,      SslRootCert};

// The last two fields are selectsDevice and handlesStopSignals. connect, update and station select
// a device; only update and station stop on signals.
constexpr std::array kCommands = {
    CommandSpec{"config", "", "Load the device description and print the instructions",
                kConfigOptions, false, false},
    CommandSpec{"verify", "IMAGE", "Check an image against the device description",
                kVerifyOptions, false, false},
    CommandSpec{"list", "", "List the HID interfaces with the device's ids", kListOptions, false,
                false},
    CommandSpec{"connect", "", "Open the device and put it into upgrade mode", kConnectOptions,
                true, false},
    CommandSpec{"update", "IMAGE", "Verify an image, connect and update the device",
                kUpdateOptions, true, true},
    CommandSpec{"station", "IMAGE",
                "Update every matching device as it is plugged in, until interrupted",
                kStationOptions, true, true},
    CommandSpec{"history", "", "Print the recorded updates, newest first", kHistoryOptions,
                false, false},
    CommandSpec{"sync", "", "Send the recorded updates to the central server, until interrupted",
                kSyncOptions, false, false},
};

}  // namespace

std::span<const OptionSpec> AllOptions() { return kOptions; }
std::span<const CommandSpec> AllCommands() { return kCommands; }

const CommandSpec* FindCommand(std::string_view name) {
  const auto* it = std::ranges::find(kCommands, name, &CommandSpec::name);
  return it == kCommands.end() ? nullptr : it;
}

const OptionSpec* FindLongOption(std::string_view name) {
  const auto* it = std::ranges::find(kOptions, name, &OptionSpec::longName);
  return it == kOptions.end() ? nullptr : it;
}

const OptionSpec* FindShortOption(char name) {
  // '\0' marks an option without a short name; without this check, FindShortOption('\0') would
  // return the first such row, Debug.
  if (name == '\0') return nullptr;
  const auto* it = std::ranges::find(kOptions, name, &OptionSpec::shortName);
  return it == kOptions.end() ? nullptr : it;
}

const OptionSpec& OptionOf(OptionId id) {
  // Every OptionId has a row in kOptions, so this find succeeds; a new id must get a row before it
  // is looked up here.
  return *std::ranges::find(kOptions, id, &OptionSpec::id);
}

bool Takes(const CommandSpec& command, OptionId option) {
  // Help, Version and Json pass for every command before the command's own list is consulted.
  if (std::ranges::find(kGlobal, option) != kGlobal.end()) return true;
  // For example, Takes(update, Port) is true through selectsDevice although kUpdateOptions lacks
  // Port, while Takes(list, Port) is false.
  if (command.selectsDevice && (option == Device || option == Serial || option == Port || option == Wait)) {
    return true;
  }
  return std::ranges::find(command.options, option) != command.options.end();
}

}  // namespace kelmir::cli
