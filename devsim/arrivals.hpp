#pragma once
// Devices that appear while the command runs: each one's plugging runs at its time on one thread
// of its own, so that a slow addition never holds up umockdev's thread or the replies.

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
  explicit Arrivals(std::vector<Arrival> arrivals);
  // Stops the thread: arrivals not yet due never happen.
  ~Arrivals();
  Arrivals(const Arrivals&) = delete;
  Arrivals& operator=(const Arrivals&) = delete;

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Arrival> arrivals_;  // latest first
  std::thread worker_;
};

}  // namespace kelmir::devsim
