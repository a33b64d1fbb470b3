#pragma once
// kelmir-cli's commands and options, declared once: the parser, the help texts and the bash
// completion are all made from this table.

#include <span>
#include <string_view>

namespace kelmir::cli {

enum class OptionId {
  Help, Version, Debug, Config, Device, Serial, Port, Wait, All, Json, Verbose, Quiet, NoProgress,
  Since, Limit, File, SkipCurrent,
  Once, Status, ServerConfig, Host, ServerPort, DbName, User, PassFile, SslMode, SslRootCert,
  Server, Image, Station,
};

enum class OptionValue {
  None,      // a flag
  Required,  // --name VALUE or --name=VALUE
  Attached,  // a flag, or --name=VALUE; never the next argument ("update --wait fw.bin")
};

struct OptionSpec {
  OptionId id;
  char shortName;  // '\0': none
  std::string_view longName;  // without the dashes
  OptionValue value;
  std::string_view valueName;  // FILE, PATH...
  std::string_view help;
};

struct CommandSpec {
  std::string_view name;
  std::string_view operand;  // "IMAGE", or empty for none
  std::string_view help;
  std::span<const OptionId> options;  // besides the device selection and the global ones
  bool selectsDevice;       // takes --device, --serial, --port and --wait
  bool handlesStopSignals;  // SIGINT, SIGTERM and SIGHUP stop its updates between transactions
};

// The most seconds --wait=SECONDS takes; --wait alone waits without limit.
inline constexpr double kMaxWaitSeconds = 86400;

std::span<const OptionSpec> AllOptions();
std::span<const CommandSpec> AllCommands();

// nullptr when there is no such command or option.
const CommandSpec* FindCommand(std::string_view name);
const OptionSpec* FindLongOption(std::string_view name);
const OptionSpec* FindShortOption(char name);
const OptionSpec& OptionOf(OptionId id);

// Whether the command takes the option; --help, --version and --json go with every command.
bool Takes(const CommandSpec& command, OptionId option);

}  // namespace kelmir::cli
