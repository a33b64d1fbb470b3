#pragma once
// The options file of the station service on Windows (%ProgramData%\Kelmir\station-options.txt):
// the arguments of `kelmir-cli station`, one a line, so that they pass the command line's own
// checks. Blank lines and lines starting with '#' are left out; spaces and tabs around a line and
// a byte-order mark at the start are taken off, spaces inside a line kept (a file name may hold
// them). Lines end with LF or CRLF.

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"

namespace kelmir::cli {

// The arguments the file's text gives, in order.
std::vector<std::string> OptionsFileArguments(std::string_view text);

// `station` with those arguments, checked as a command line is: Run, or UsageError with its
// line (--help and --version too, which a service has nowhere to print).
ParsedLine ParseStationOptions(std::string_view text);

}  // namespace kelmir::cli
