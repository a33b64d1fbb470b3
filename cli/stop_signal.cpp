#include "cli/stop_signal.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace kelmir::cli {
namespace {

constexpr auto kConfirmWindow = std::chrono::seconds(5);
constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

StopSignals::StopSignals(OperatorSurface& surface, WhenIdle idle) : surface_(surface), idle_(idle) {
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

void StopSignals::Handle(int signal) {
  std::lock_guard lock(mutex_);
  stopping_.store(true);
  lastSignal_.store(128 + signal);
  // Hold every attempt before its erase first: none may begin writing while this one decides.
  std::vector<Attempt*> held;
  bool writing = false;
  for (Attempt* a : targets_) {
    if (a->StopIfNotErased()) held.push_back(a);
    else if (a->Phase() == AttemptPhase::Writing) writing = true;
  }
  if (!writing) {
    const bool idleExit = idle_ == WhenIdle::Exit && !anyStarted_;
    if (idle_ == WhenIdle::Exit && (!held.empty() || idleExit)) ExitBeforeErase(held, signal);
    for (Attempt* a : held) {
      if (a->Abandon()) status_.store(128 + signal);
    }
    return;  // the attempts that remain are complete or ended: nothing to stop
  }
  // An attempt held before its erase is cut short: the run ends with the signal, though others
  // finish.
  if (!held.empty()) status_.store(128 + signal);
  if (Warn(signal)) return;
  status_.store(128 + signal);
  for (Attempt* a : targets_) a->RequestStop();
}

// Every attempt ends as interrupted through its observers, after the run's line.
void StopSignals::ExitBeforeErase(const std::vector<Attempt*>& held, int signal) {
  surface_.AppendLog(kInterruptedBeforeErase);
  for (Attempt* a : held) a->Abandon();
  std::fflush(nullptr);
  std::_Exit(128 + signal);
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
