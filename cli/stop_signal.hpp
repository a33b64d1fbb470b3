#pragma once
// The operator's stop of an update run (update, update --all, station): SIGINT, SIGTERM, SIGHUP,
// or on Windows Ctrl-C, Ctrl-Break and closing the console (cli/stop_source.hpp), under one set of
// rules, decided for each attempt by its phase:
// - an attempt not yet sent the erase ends at once as interrupted (its result, its record): its
//   device is whole;
// - while one writes (from the erase until the end command is accepted), a first SIGINT only
//   warns and the updates go on; a second SIGINT within 5 s, or SIGTERM or SIGHUP, stops every
//   update between two transactions;
// - an attempt whose end command was accepted is complete: it finishes its pause, reports and
//   records, as one that has ended does.
// Any signal also means that no new update starts. The run then tells every attempt's end and
// exits with the status of their outcomes; a signal before any attempt started ends it at once.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/output.hpp"
#include "cli/stop_source.hpp"
#include "update/attempt.hpp"

namespace kelmir::cli {

class StopSignals {
 public:
  // What a signal does while no attempt has started.
  enum class WhenIdle {
    Exit,    // update: end the run at once, nothing having been written
    Return,  // station: stop taking devices and let the run tell how it went
  };
  // Takes the stop requests (see StopSource): create it before any other thread.
  StopSignals(Output& output, WhenIdle idle);
  // Stops the watcher; later requests are swallowed until the process ends.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Starts an attempt the signals act on, unless a signal came already (false, nothing
  // started). Remove it before it is destroyed.
  [[nodiscard]] bool Start(Attempt& attempt);
  void Remove(const Attempt* attempt);
  // Told when a signal ends the run before any attempt started (the wait for a device of
  // update --all): its result. Set it empty again before what it uses is destroyed.
  void SetIdleEnd(std::function<void()> end);

  // A signal came: start no new update.
  bool Stopping() const { return stopping_.load(); }
  // 128 + the signal that interrupted an attempt, or 0.
  int Status() const { return status_.load(); }
  // 128 + the last signal that came, or 0.
  int LastSignal() const { return lastSignal_.load(); }
  // An attempt's exit status: 0 when it succeeded, 1 when it failed, 128 + the last signal when
  // one interrupted it.
  int StatusOf(const UpdateResult& result) const;
  // Ends the run with `status` once every attempt has ended and been told. Returns when the
  // workers can be joined; otherwise (an abandoned attempt's worker is still in a transaction or
  // waiting for its device) the output is finished and the process ends here.
  void EndRun(const std::vector<const Attempt*>& attempts, int status);

 private:
  void Watch();
  void Handle(int signal);
  bool Warn(int signal);
  [[noreturn]] void ExitIdle(int signal);
  [[noreturn]] void Exit(int status);

  Output& output_;
  const WhenIdle idle_;
  StopSource source_;
  std::mutex mutex_;
  std::vector<Attempt*> targets_;
  std::function<void()> idleEnd_;
  bool anyStarted_ = false;
  std::chrono::steady_clock::time_point warned_{};
  bool hasWarned_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> abandoned_{false};
  std::atomic<int> status_{0};
  std::atomic<int> lastSignal_{0};
  std::atomic<bool> done_{false};
  std::thread watcher_;  // last: it uses the members above
};

}  // namespace kelmir::cli
