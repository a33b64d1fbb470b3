#pragma once

#include <string>

namespace kelmir::cli {

// The tool's exit statuses, mapped here only.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Options {
  bool debug = false;
  std::string configFile;
  std::string command;
  std::string image;
};

int Run(const Options& options);

}  // namespace kelmir::cli
