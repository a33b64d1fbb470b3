#include "cli/stop_signal.hpp"

#include <signal.h>

namespace kelmir::cli {
namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int signal) {
  stopRequested.store(true);
  ::signal(signal, SIG_DFL);  // a second one is the operator insisting
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& StopRequested() { return stopRequested; }

}  // namespace kelmir::cli
