#pragma once
// One call at a time on a thread of its own, for work that must not hold up the window's thread
// (Connect waits up to retry count × time-out for a silent device).

#include <atomic>
#include <functional>
#include <thread>

namespace kelmir {

class WorkerThread {
 public:
  WorkerThread() = default;
  // Waits for the call under way: nothing can stop it between its transactions.
  ~WorkerThread() { Join(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs work on a new thread; false (and nothing started) while the last call still runs.
  [[nodiscard]] bool Start(std::function<void()> work);
  // True from Start until work has returned.
  bool Running() const { return running_.load(); }
  // Waits for the last call, if any, to end.
  void Join();

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace kelmir
