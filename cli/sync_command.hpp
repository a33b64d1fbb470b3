#pragma once
// kelmir-cli sync: the recorded updates to the central server, for ever (--once: what is pending
// now), or what waits and where it would go (--status).

#include "cli/commands.hpp"

namespace kelmir::cli {

// The exit status, as the help text lists it.
int RunSync(const Options& options);

}  // namespace kelmir::cli
