#pragma once
// Runs the command under test in a process group of its own (holding the terminal's foreground
// when we held it) and waits for it, passing on SIGINT, SIGTERM and SIGHUP sent to us.

#include <string>
#include <vector>

namespace kelmir::devsim {

// Blocks SIGINT, SIGTERM, SIGHUP and SIGCHLD in the calling thread; call it before any thread starts,
// so that every thread inherits the mask and the signals reach only WaitForChild.
void BlockForwardedSignals();

// Starts argv[0] (searched in PATH) with `environment` and the signal mask and dispositions the
// harness found at start-up. Gives its pid, or -1 with the reason in `error`.
int StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string& error);

// Waits for the child, forwarding SIGINT, SIGTERM and SIGHUP; gives its exit status, 128 + signal when
// a signal ended it.
int WaitForChild(int pid);

}  // namespace kelmir::devsim
