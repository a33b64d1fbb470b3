/*
 * Copies the argument vector into strings and looks for the debug switch.
 */
#include "presenter/command_line.hpp"

namespace kelmir {

std::vector<std::string> RawArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // Stops at a null entry even when argc counts further.
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool DebugSwitch(const std::vector<std::string>& arguments) {
  return arguments.size() >= 2 && arguments[1] == "-debug";
}

}  // namespace kelmir
