#pragma once
// kelmir-cli's --help texts, made from the command table (the manual is made from them).

#include <string>

#include "cli/command_table.hpp"

namespace kelmir::cli {

// Every command and every option, with the commands that take each option.
std::string ToolHelp();
// One command: its use and the options it takes.
std::string CommandHelp(const CommandSpec& command);

}  // namespace kelmir::cli
