/*
 * Reads kelmir-cli's arguments in two stages. ScanArgs sorts them into options, each matched to
 * its table row with its value, and operands, keeping only the first error while it goes on
 * scanning. Build then checks the operands against the command and each option against what the
 * command takes and against repeats. It stores the values in Options and refuses the combinations
 * that do not go together. ParseCommandLine looks for --help and --version before Build runs, so
 * they win even over a scan error.
 */
#include "cli/command_line.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "cli/option_values.hpp"
#include "common/text.hpp"
#include "history/utc_time.hpp"

namespace kelmir::cli {
namespace {

// declared is never null: an option that is not in the table is reported and never pushed.
struct Given {
  const OptionSpec* declared;
  std::string spelling;  // as typed, without any "=VALUE"
  std::optional<std::string> value;
};

struct Scan {
  std::vector<Given> options;
  std::vector<std::string> operands;
  std::string error;  // the first one
};

std::string Quoted(std::string_view text) { return "'" + EscapeControlsUtf8(text) + "'"; }

// Only the first error is kept, so the message concerns the earliest bad argument, while the scan
// goes on and still sees a later --help.
void Fail(Scan& scan, std::string error) {
  if (scan.error.empty()) scan.error = std::move(error);
}

// "--name", "--name=VALUE", or "--name VALUE" for an option that requires its value.
std::size_t ScanLong(std::span<const std::string> args, std::size_t i, Scan& scan) {
  const std::string& arg = args[i];
  const std::size_t equals = arg.find('=');
  const std::string name = arg.substr(0, equals);
  const OptionSpec* declared = FindLongOption(std::string_view(name).substr(2));
  if (declared == nullptr) {
    Fail(scan, "unknown option " + Quoted(name));
    return i;
  }
  Given given{declared, name, std::nullopt};
  if (equals != std::string::npos) {
    if (declared->value == OptionValue::None) Fail(scan, name + " takes no value");
    // The value is kept even after the error, so "--all=1" reports "--all takes no value" but
    // still records the option.
    given.value = arg.substr(equals + 1);
  } else if (declared->value == OptionValue::Required) {
    // Attached options never reach this branch, so in "update --wait fw.bin" fw.bin stays the
    // image operand.
    if (i + 1 == args.size()) {
      Fail(scan, "missing " + std::string(declared->valueName) + " after " + name);
    } else {
      // The next argument is consumed even if it starts with '-', so "--config -v" reads "-v" as
      // the file. Returning the advanced index makes the caller's loop skip it.
      given.value = args[++i];
    }
  }
  scan.options.push_back(std::move(given));
  return i;
}

// "-v", or several flags in one: "-vq".
void ScanShort(const std::string& arg, Scan& scan) {
  for (const char c : std::string_view(arg).substr(1)) {
    const OptionSpec* declared = FindShortOption(c);
    // Letters can only be combined as flags: "-vq" yields --verbose and --quiet. A letter whose
    // option takes a value is reported as unknown.
    if (declared == nullptr || declared->value != OptionValue::None) {
      Fail(scan, "unknown option " + Quoted(std::string("-") + c));
      continue;
    }
    scan.options.push_back({declared, std::string("-") + c, std::nullopt});
  }
}

Scan ScanArgs(std::span<const std::string> args) {
  Scan scan;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", an empty argument and everything after "--" are operands, whatever their
    // position among the options.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      scan.operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg[1] == '-') {
      i = ScanLong(args, i, scan);
    } else {
      ScanShort(arg, scan);
    }
  }
  return scan;
}

bool Has(const Scan& scan, OptionId id) {
  return std::ranges::any_of(scan.options, [id](const Given& g) { return g.declared->id == id; });
}

// The command and its operand.
std::string TakeOperands(const Scan& scan, const CommandSpec*& command, Options& options) {
  // The first operand is the command and the rest are checked against its operand. command can be
  // set even when an error follows.
  if (scan.operands.empty()) return "no command given";
  command = FindCommand(scan.operands[0]);
  if (command == nullptr) return "unknown command " + Quoted(scan.operands[0]);
  options.command = std::string(command->name);
  // The count includes the command itself: "update fw.bin" needs 2 operands, and "list" needs 1.
  const std::size_t wanted = command->operand.empty() ? 1 : 2;
  if (scan.operands.size() < wanted) {
    return options.command + " needs an " + std::string(command->operand);
  }
  if (scan.operands.size() > wanted) return "unexpected argument " + Quoted(scan.operands[wanted]);
  if (wanted == 2) options.image = scan.operands[1];
  return {};
}

std::string SetWait(const std::optional<std::string>& value, Options& options) {
  options.wait = true;
  // "--wait" alone waits without limit. "--wait=0" turns waiting off, and "--wait=30" waits up to
  // 30 seconds.
  options.waitSeconds = 0;  // without limit
  if (!value) return {};
  const auto seconds = ParseWaitSeconds(*value);
  if (!seconds) return WaitSecondsError(*value);
  options.wait = *seconds > 0;
  options.waitSeconds = *seconds;
  return {};
}

std::string SetLimit(const std::string& value, Options& options) {
  const auto limit = ParseLimit(value);
  if (!limit) return "--limit takes a number of 1 or more: " + EscapeControlsUtf8(value);
  options.limit = *limit;
  return {};
}

std::string SetSince(const std::string& value, Options& options) {
  if (!ParseUtcDate(value)) {
    return "--since takes YYYY-MM-DD, or YYYY-MM-DDTHH:MM[:SS], in UTC: " +
           EscapeControlsUtf8(value);
  }
  options.since = value;
  return {};
}

// Stores one option's value; the error when the value is not one the option takes.
std::string Apply(const Given& given, Options& options) {
  // An Attached option given without a value reads as empty here, but a Required one cannot be
  // empty: "--config=" is refused.
  const std::string value = given.value.value_or("");
  if (given.declared->value == OptionValue::Required && value.empty()) {
    return "empty " + std::string(given.declared->valueName) + " after " + given.spelling;
  }
  switch (given.declared->id) {
    case OptionId::Help: case OptionId::Version: return {};
    case OptionId::Debug: options.debug = true; return {};
    case OptionId::Config: options.configFile = value; return {};
    case OptionId::Device: options.devicePath = value; return {};
    case OptionId::Serial: options.serial = value; return {};
    case OptionId::Port: options.port = value; return {};
    case OptionId::Wait: return SetWait(given.value, options);
    case OptionId::All: options.all = true; return {};
    case OptionId::Json: options.json = true; return {};
    case OptionId::Verbose: options.verbose = true; return {};
    case OptionId::Quiet: options.quiet = true; return {};
    case OptionId::NoProgress: options.noProgress = true; return {};
    case OptionId::Since: return SetSince(value, options);
    case OptionId::Limit: return SetLimit(value, options);
    case OptionId::File: options.historyFile = value; return {};
    case OptionId::SkipCurrent: options.skipCurrent = true; return {};
    case OptionId::Server: options.serverHistory = true; return {};
    case OptionId::Image: options.imageFilter = value; return {};
    case OptionId::Station: options.station = value; return {};
    case OptionId::Once: options.once = true; return {};
    case OptionId::Status: options.status = true; return {};
    case OptionId::ServerConfig: options.serverConfig = value; return {};
    case OptionId::Host: options.server.emplace_back("host", value); return {};
    case OptionId::ServerPort: options.server.emplace_back("port", value); return {};
    case OptionId::DbName: options.server.emplace_back("dbname", value); return {};
    case OptionId::User: options.server.emplace_back("user", value); return {};
    case OptionId::PassFile: options.server.emplace_back("passfile", value); return {};
    case OptionId::SslMode: options.server.emplace_back("sslmode", value); return {};
    case OptionId::SslRootCert: options.server.emplace_back("sslrootcert", value); return {};
  }
  return {};
}

// Each option where the command takes it, once if it has a value.
std::string CheckOptions(const Scan& scan, const CommandSpec& command) {
  for (auto it = scan.options.begin(); it != scan.options.end(); ++it) {
    if (!Takes(command, it->declared->id)) {
      return it->spelling + " does not apply to " + std::string(command.name);
    }
    // Only earlier options are searched, so the second occurrence is the one reported. Flags may
    // repeat ("-v -v"), but "--config a --config b" is refused.
    const bool again = std::any_of(scan.options.begin(), it, [&](const Given& g) {
      return g.declared == it->declared;
    });
    if (again && it->declared->value != OptionValue::None) {
      return "--" + std::string(it->declared->longName) + " given twice";
    }
  }
  return {};
}

std::string Build(const Scan& scan, ParsedLine& line) {
  // A scan error comes before anything about the command or its operands.
  if (!scan.error.empty()) return scan.error;
  if (std::string error = TakeOperands(scan, line.command, line.options); !error.empty()) {
    return error;
  }
  if (std::string error = CheckOptions(scan, *line.command); !error.empty()) return error;
  // Values are applied in argument order, and the first value refused stops the build.
  for (const Given& given : scan.options) {
    if (std::string error = Apply(given, line.options); !error.empty()) return error;
  }
  // The lines of several devices are their results: nothing a quiet run could leave out.
  if (line.options.all && line.options.quiet) return "--quiet does not apply to update --all";
  if (line.options.once && line.options.status) return "--once and --status go alone";
  // The local history is one PC's; the server's is every station's.
  if (!line.options.station.empty() && !line.options.serverHistory) return "--station needs --server";
  if (!line.options.historyFile.empty() && line.options.serverHistory) {
    return "--file does not apply to history --server";
  }
  const bool serverNamed = !line.options.serverConfig.empty() || !line.options.server.empty();
  // For history, the server's connection options only make sense with --server; sync and station
  // take them without it.
  if (line.command->name == "history" && serverNamed && !line.options.serverHistory) {
    return "the server's options need --server";
  }
  return {};
}

}  // namespace

ParsedLine ParseCommandLine(std::span<const std::string> args) {
  const Scan scan = ScanArgs(args);
  ParsedLine line;
  // Help is checked before Version, so "--version --help" prints help. An unknown command name
  // leaves command null, which selects the tool's own help.
  if (Has(scan, OptionId::Help)) {
    line.kind = ParsedLine::Kind::Help;
    if (!scan.operands.empty()) line.command = FindCommand(scan.operands[0]);
    return line;
  }
  if (Has(scan, OptionId::Version)) {
    line.kind = ParsedLine::Kind::Version;
    return line;
  }
  line.error = Build(scan, line);
  // Build may have filled part of the options before failing; kind alone says whether they are
  // usable.
  line.kind = line.error.empty() ? ParsedLine::Kind::Run : ParsedLine::Kind::UsageError;
  return line;
}

std::string UsageErrorText(const std::string& error) {
  return "kelmir-cli: " + error + "\nTry 'kelmir-cli --help'\n";
}

}  // namespace kelmir::cli
