#pragma once
// The operator's stop of an update run (update, update --all, station): SIGINT, SIGTERM, SIGHUP.
//
// While no device has been erased, a signal ends the run at once: the device is still whole.
// Once one has, a first SIGINT only warns and the updates go on; a second SIGINT within 5 s, or
// SIGTERM or SIGHUP, stops every update between two transactions. Any first signal also means
// that no new update starts.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>

#include "common/sink.hpp"

namespace kelmir::cli {

class StopSignals {
 public:
  // Blocks the three signals in this thread and every thread it starts later, so only the
  // watcher receives them: create it before any other thread.
  explicit StopSignals(OperatorSurface& surface);
  // Stops the watcher and unblocks the signals.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // An update the signals act on (an Updater, a DeviceUpdate); add it before starting it and
  // remove it before it is destroyed. When a signal ends the run before any erase, `abandon`
  // records the attempt (by default the update's own RecordAbandoned).
  template <class Update>
  void Add(Update& update, std::function<void()> abandon) {
    Add({&update, [&update] { return update.StopIfNotErased(); },
         [&update] { update.RequestStop(); }, std::move(abandon)});
  }
  template <class Update>
  void Add(Update& update) {
    Add(update, [&update] { update.RecordAbandoned(); });
  }
  void Remove(const void* update);

  // A signal came: start no new update.
  bool Stopping() const { return stopping_.load(); }
  // 128 + the signal that stopped an update, or 0.
  int Status() const { return status_.load(); }

 private:
  struct Target {
    const void* id;
    std::function<bool()> stopIfNotErased;
    std::function<void()> stop;
    std::function<void()> abandon;
  };
  void Add(Target target);
  void Watch();
  void Handle(int signal);
  bool Warn(int signal);

  OperatorSurface& surface_;
  sigset_t signals_{};
  sigset_t previousMask_{};
  std::mutex mutex_;
  std::vector<Target> targets_;
  bool stopAll_ = false;
  std::chrono::steady_clock::time_point warned_{};
  bool hasWarned_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<int> status_{0};
  std::atomic<bool> done_{false};
  std::thread watcher_;  // last: it uses the members above
};

}  // namespace kelmir::cli
