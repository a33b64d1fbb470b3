#include "cli/stop_signal.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/commands.hpp"
#include "cli/environment.hpp"

namespace kelmir::cli {
namespace {

constexpr auto kConfirmWindow = std::chrono::seconds(5);
constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

StopSignals::StopSignals(Output& output, WhenIdle idle) : output_(output), idle_(idle) {
  watcher_ = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
  done_.store(true);
  watcher_.join();
}

// One thread takes the requests, one at a time.
void StopSignals::Watch() {
  while (!done_.load()) {
    if (const int signal = source_.Next(kTick); signal != 0) Handle(signal);
  }
}

bool StopSignals::Start(Attempt& attempt) {
  std::lock_guard lock(mutex_);
  if (stopping_.load() || !attempt.Start()) return false;
  anyStarted_ = true;
  targets_.push_back(&attempt);
  return true;
}

void StopSignals::Remove(const Attempt* attempt) {
  std::lock_guard lock(mutex_);
  std::erase(targets_, attempt);
}

void StopSignals::SetIdleEnd(std::function<void()> end) {
  std::lock_guard lock(mutex_);
  idleEnd_ = std::move(end);
}

void StopSignals::Handle(int signal) {
  std::lock_guard lock(mutex_);
  stopping_.store(true);
  lastSignal_.store(128 + signal);
  if (idle_ == WhenIdle::Exit && !anyStarted_) ExitIdle(signal);
  // Each attempt before its erase is held first, so that none begins writing while this one
  // decides, then ends as interrupted; one already ending (its record being written) keeps its
  // own end.
  bool writing = false;
  for (Attempt* a : targets_) {
    if (a->StopIfNotErased()) {
      if (a->Abandon()) {
        abandoned_.store(true);
        status_.store(128 + signal);
      }
    } else if (a->Phase() == AttemptPhase::Writing) {
      writing = true;
    }
  }
  // The attempts that remain are complete or ended: they finish as they would have.
  if (!writing || Warn(signal)) return;
  status_.store(128 + signal);
  for (Attempt* a : targets_) a->RequestStop();
}

int StopSignals::StatusOf(const UpdateResult& result) const {
  if (result.interrupted && LastSignal() != 0) return LastSignal();
  return result.outcome == UpdateOutcome::Succeeded ? kExitOk : kExitFailure;
}

void StopSignals::EndRun(const std::vector<const Attempt*>& attempts, int status) {
  const bool stuck = std::any_of(attempts.begin(), attempts.end(),
                                 [](const Attempt* a) { return a->Running(); });
  if (abandoned_.load() && stuck) Exit(status);
}

// Nothing started: the run ends as it stands, its wait told as interrupted.
void StopSignals::ExitIdle(int signal) {
  output_.AppendLog(kInterruptedBeforeErase);
  if (idleEnd_) idleEnd_();
  Exit(128 + signal);
}

void StopSignals::Exit(int status) {
  output_.Finish(status != 0);
  std::_Exit(StatusAfterOutput(status, output_.WriteError()));
}

// A first SIGINT, or one long after the last warning, only warns.
bool StopSignals::Warn(int signal) {
  const auto now = std::chrono::steady_clock::now();
  if (signal != SIGINT || (hasWarned_ && now - warned_ <= kConfirmWindow)) return false;
  hasWarned_ = true;
  warned_ = now;
  output_.ShowMessage(
      L"An update is in progress: stopping now leaves the device in upgrade mode with an "
      L"incomplete image. Press Ctrl-C again to stop.");
  return true;
}

}  // namespace kelmir::cli
