// Writes kelmir-cli's bash completion, for the build to install.

#include <cstdio>

#include "cli/bash_completion.hpp"

int main() {
  const std::string script = kelmir::cli::BashCompletion();
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() &&
                 std::fflush(stdout) == 0
             ? 0
             : 1;
}
