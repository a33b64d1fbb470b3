#pragma once
// The program's one switch, read from the arguments as the system passed them.

#include <string>
#include <vector>

namespace kelmir {

// A copy of argv, taken before the toolkit removes the options it knows.
std::vector<std::string> RawArguments(int argc, const char* const* argv);

// True when the first argument after the program's path is exactly "-debug".
bool DebugSwitch(const std::vector<std::string>& arguments);

}  // namespace kelmir
