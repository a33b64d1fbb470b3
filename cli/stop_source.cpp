#include "cli/stop_source.hpp"

#include <pthread.h>
#include <signal.h>

namespace kelmir::cli {
namespace {

// A signal ignored from the start stays ignored (nohup, a background job of a script).
void AddUnlessIgnored(sigset_t& set, int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  sigaddset(&set, signal);
}

}  // namespace

struct StopSource::State {
  sigset_t signals{};
};

StopSource::StopSource() : state_(std::make_unique<State>()) {
  sigemptyset(&state_->signals);
  AddUnlessIgnored(state_->signals, SIGINT);
  AddUnlessIgnored(state_->signals, SIGTERM);
  AddUnlessIgnored(state_->signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &state_->signals, nullptr);
}

// The signals stay blocked until the process ends.
StopSource::~StopSource() = default;

// Taken synchronously: no handler, so nothing runs in signal context.
int StopSource::Next(std::chrono::milliseconds wait) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const timespec tick{static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
  const int signal = sigtimedwait(&state_->signals, nullptr, &tick);
  return signal > 0 ? signal : 0;
}

}  // namespace kelmir::cli
