#pragma once
// Devices that appear while the command runs, at their first time or when they come back: each
// plugging (and each leaving handed on from another thread) runs at its time on one thread of
// its own, so that a slow change never holds up umockdev's thread or the replies.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelmir::devsim {

class Arrivals {
 public:
  using Clock = std::chrono::steady_clock;
  struct Arrival {
    Clock::time_point due;
    std::function<void()> plug;
  };

  // Starts the thread; arrivals run in the order of their times.
  Arrivals();
  // Stops the thread.
  ~Arrivals();
  Arrivals(const Arrivals&) = delete;
  Arrivals& operator=(const Arrivals&) = delete;

  // Adds an arrival; from any thread, also from an arrival. Ignored once stopped.
  void Add(Arrival arrival);
  // Stops the thread, after the arrival under way if any: arrivals not yet due never happen.
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Arrival> arrivals_;  // latest first
  std::thread worker_;
};

}  // namespace kelmir::devsim
