#pragma once
// What the window program answers before it needs a display: its version, its usage, and that
// it has no display to show itself on.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kelmir {

// The exit status when the program ends here (with its lines written to out or err); nullopt
// when the window is to be shown. environment: the value of a variable, or nullptr.
std::optional<int> StartWithoutWindow(const std::vector<std::string>& arguments,
                                      const char* (*environment)(const char*), std::FILE* out,
                                      std::FILE* err);

}  // namespace kelmir
