#pragma once
// The operator's stop of an update run (update, update --all, station): SIGINT, SIGTERM, SIGHUP,
// or on Windows Ctrl-C, Ctrl-Break and closing the console (cli/stop_source.hpp), under one set of
// rules.
//
// The rules follow the attempts' phases. While none is writing, a signal ends every attempt
// before its erase at once (each through its observers: its result, its record) and the run
// with it: the devices are still whole. While one writes (from the erase until the end command
// is accepted), a first SIGINT only warns and the updates go on; a second SIGINT within 5 s, or
// SIGTERM or SIGHUP, stops every update between two transactions. An attempt that is complete
// or ended is past stopping: a signal changes nothing for it. Any signal also means that no new
// update starts.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/stop_source.hpp"
#include "common/sink.hpp"
#include "update/attempt.hpp"

namespace kelmir::cli {

class StopSignals {
 public:
  // What a signal does while no attempt is under way.
  enum class WhenIdle {
    Exit,    // update: end the run at once, nothing having been written (before any attempt)
    Return,  // station: stop taking devices and let the run tell how it went
  };
  // Takes the stop requests (see StopSource): create it before any other thread.
  StopSignals(OperatorSurface& surface, WhenIdle idle);
  // Stops the watcher; later requests are swallowed until the process ends.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Starts an attempt the signals act on, unless a signal came already (false, nothing
  // started). Remove it before it is destroyed.
  [[nodiscard]] bool Start(Attempt& attempt);
  void Remove(const Attempt* attempt);

  // A signal came: start no new update.
  bool Stopping() const { return stopping_.load(); }
  // 128 + the signal that stopped an update while it wrote, or 0.
  int Status() const { return status_.load(); }
  // 128 + the last signal that came, or 0.
  int LastSignal() const { return lastSignal_.load(); }

 private:
  void Watch();
  void Handle(int signal);
  bool Warn(int signal);
  [[noreturn]] void ExitBeforeErase(const std::vector<Attempt*>& held, int signal);

  OperatorSurface& surface_;
  const WhenIdle idle_;
  StopSource source_;
  std::mutex mutex_;
  std::vector<Attempt*> targets_;
  bool anyStarted_ = false;
  std::chrono::steady_clock::time_point warned_{};
  bool hasWarned_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<int> status_{0};
  std::atomic<int> lastSignal_{0};
  std::atomic<bool> done_{false};
  std::thread watcher_;  // last: it uses the members above
};

}  // namespace kelmir::cli
