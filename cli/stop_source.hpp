#pragma once
// Where the operator's stop requests come from: SIGINT, SIGTERM and SIGHUP on Linux; Ctrl-C,
// Ctrl-Break and closing the console (or logging off) on Windows, or a service's stop there
// (cli/service_stop.hpp). Each request arrives as the signal whose exit status it carries: Ctrl-C
// as SIGINT, the other Windows events as SIGTERM.

#include <chrono>
#include <memory>

namespace kelmir::cli {

class StopSource {
 public:
  // Starts taking the requests. Linux: blocks the signals in this thread and in every thread it
  // starts later, so that only Next() receives them: create it before any other thread. A
  // request ignored when the program started (nohup, a Windows process group without Ctrl-C)
  // stays ignored.
  StopSource();
  // Requests that come later are swallowed: one that comes as the process ends must not kill it
  // with the status of a stop.
  ~StopSource();
  StopSource(const StopSource&) = delete;
  StopSource& operator=(const StopSource&) = delete;

  // The next request's signal number, waited for at most `wait`; 0 when none came.
  int Next(std::chrono::milliseconds wait);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelmir::cli
