#include "cli/stop_source.hpp"

#include "cli/service_stop.hpp"

#include <windows.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>

namespace kelmir::cli {
namespace {

// The requests the console's handler has passed on. The system runs the handler on a thread of
// its own, not in signal context, so it may lock.
struct Requests {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<int> pending;
  bool taking = false;
  bool service = false;         // console events stop nothing
  bool serviceStopped = false;  // the service control manager's stop came
};

Requests& TheRequests() {
  static Requests requests;
  return requests;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  Requests& r = TheRequests();
  {
    std::lock_guard lock(r.mutex);
    // A service outlives its users' sessions: handled, so that no default handler ends it.
    if (r.service) return TRUE;
    if (r.taking) {
      r.pending.push_back(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
      r.arrived.notify_one();
    }
  }
  // Once the handler returns from a close, logoff or shutdown event, the system ends the process
  // at once. Waiting here instead lets the run stop between two transactions and exit with its
  // status, within the seconds the system grants before it ends the process anyway.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

struct StopSource::State {};

// The handler is registered once and stays: a second source takes over the same requests. A
// process started with Ctrl-C ignored never sees the handler called for it, as on Linux.
StopSource::StopSource() : state_(std::make_unique<State>()) {
  static std::once_flag registered;
  std::call_once(registered, [] { SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
  Requests& r = TheRequests();
  std::lock_guard lock(r.mutex);
  r.pending.clear();
  if (r.serviceStopped) r.pending.push_back(SIGTERM);
  r.taking = true;
}

StopSource::~StopSource() {
  Requests& r = TheRequests();
  std::lock_guard lock(r.mutex);
  r.taking = false;
  r.pending.clear();
}

void TakeStopsFromService() {
  Requests& r = TheRequests();
  std::lock_guard lock(r.mutex);
  r.service = true;
}

void RequestServiceStop() {
  Requests& r = TheRequests();
  std::lock_guard lock(r.mutex);
  if (r.serviceStopped) return;
  r.serviceStopped = true;
  if (!r.taking) return;
  r.pending.push_back(SIGTERM);
  r.arrived.notify_one();
}

int StopSource::Next(std::chrono::milliseconds wait) {
  Requests& r = TheRequests();
  std::unique_lock lock(r.mutex);
  if (!r.arrived.wait_for(lock, wait, [&] { return !r.pending.empty(); })) return 0;
  const int signal = r.pending.front();
  r.pending.pop_front();
  return signal;
}

}  // namespace kelmir::cli
