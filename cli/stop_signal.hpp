#pragma once
// A request to stop from SIGINT or SIGTERM, for commands that run until the operator stops them.

#include <atomic>

namespace kelmir::cli {

// From now on the first SIGINT or SIGTERM only sets the flag; the next one acts as by default.
void CatchStopSignals();
const std::atomic<bool>& StopRequested();

}  // namespace kelmir::cli
