#pragma once
// Runs the command under test and waits for it, passing SIGINT and SIGTERM on to it.

#include <string>
#include <vector>

namespace kelmir::devsim {

// Blocks SIGINT, SIGTERM and SIGCHLD in the calling thread; call it before any thread starts,
// so that every thread inherits the mask and the signals reach only WaitForChild.
void BlockForwardedSignals();

// Starts argv[0] (searched in PATH) with `environment` and the signal mask and dispositions the
// harness found at start-up. Gives its pid, or -1 with the reason in `error`.
int StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string& error);

// Waits for the child, forwarding SIGINT and SIGTERM; gives its exit status, 128 + signal when
// a signal ended it.
int WaitForChild(int pid);

}  // namespace kelmir::devsim
