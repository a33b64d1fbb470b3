#pragma once
// kelmir-cli's arguments read against the command table: options before or after the command,
// each refused where its command does not take it.

#include <span>
#include <string>

#include "cli/command_table.hpp"
#include "cli/commands.hpp"

namespace kelmir::cli {

struct ParsedLine {
  enum class Kind { Run, Help, Version, UsageError };
  Kind kind = Kind::UsageError;
  Options options;                        // Run
  const CommandSpec* command = nullptr;   // Help: that command's help; nullptr for the tool's
  std::string error;                      // UsageError: one line, its outside text escaped
};

// The arguments after the program's name. --help anywhere (before "--") wins over everything
// else, then --version.
ParsedLine ParseCommandLine(std::span<const std::string> args);

// What a usage error prints on standard error.
std::string UsageErrorText(const std::string& error);

}  // namespace kelmir::cli
