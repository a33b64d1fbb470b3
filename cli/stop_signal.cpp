#include "cli/stop_signal.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

#include "update/update_job.hpp"

namespace kelmir::cli {
namespace {

constexpr auto kConfirmWindow = std::chrono::seconds(5);

// A signal ignored from the start stays ignored (nohup, a background job of a script).
void AddUnlessIgnored(sigset_t& set, int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  sigaddset(&set, signal);
}

}  // namespace

StopSignals::StopSignals(OperatorSurface& surface) : surface_(surface) {
  sigemptyset(&signals_);
  AddUnlessIgnored(signals_, SIGINT);
  AddUnlessIgnored(signals_, SIGTERM);
  AddUnlessIgnored(signals_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
  watcher_ = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
  done_.store(true);
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

// One thread takes the signals synchronously: no handler, so nothing runs in signal context.
void StopSignals::Watch() {
  const timespec tick{0, 100'000'000};
  while (!done_.load()) {
    const int signal = sigtimedwait(&signals_, nullptr, &tick);
    if (signal > 0) Handle(signal);
  }
}

void StopSignals::Add(Target target) {
  std::lock_guard lock(mutex_);
  if (stopAll_) target.stop();
  targets_.push_back(std::move(target));
}

void StopSignals::Remove(const void* update) {
  std::lock_guard lock(mutex_);
  std::erase_if(targets_, [update](const Target& t) { return t.id == update; });
}

void StopSignals::Handle(int signal) {
  std::lock_guard lock(mutex_);
  stopping_.store(true);
  bool erased = false;
  for (const Target& t : targets_) {
    if (!t.stopIfNotErased()) erased = true;
    else status_.store(128 + signal);
  }
  if (!erased) {
    // Every update is held before its erase and none can start: the devices are whole.
    for (const Target& t : targets_) t.abandon();
    surface_.AppendLog(kInterruptedBeforeErase);
    std::fflush(nullptr);
    std::_Exit(128 + signal);
  }
  if (Warn(signal)) return;
  stopAll_ = true;
  status_.store(128 + signal);
  for (const Target& t : targets_) t.stop();
}

// A first SIGINT, or one long after the last warning, only warns.
bool StopSignals::Warn(int signal) {
  const auto now = std::chrono::steady_clock::now();
  if (signal != SIGINT || (hasWarned_ && now - warned_ <= kConfirmWindow)) return false;
  hasWarned_ = true;
  warned_ = now;
  surface_.ShowMessage(
      L"An update is in progress: stopping now leaves the device in upgrade mode with an "
      L"incomplete image. Press Ctrl-C again to stop.");
  return true;
}

}  // namespace kelmir::cli
