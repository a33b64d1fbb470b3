#pragma once
// Waits that end. A test that could wait for ever (a worker that never ends, a gate nobody opens)
// fails by its own limit with a message saying what never happened, long before CTest's time-out.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>

namespace kelmir::test {

// Far longer than anything a test waits for takes, even under sanitizers on a loaded machine.
inline constexpr std::chrono::seconds kStuckAfter{30};

// Polls done() every millisecond; false when it still does not hold after `limit`.
[[nodiscard]] bool PollUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = kStuckAfter);

// Fails the running test with `what` and ends the program: for a thread that is stuck, which
// nothing could join, so that the test can't go on.
[[noreturn]] void Stuck(const std::string& what,
                        std::source_location where = std::source_location::current());

// Holds the threads that pass it while closed. A thread held longer than the limit fails the
// test and passes, so a test that forgets to open it can't hang.
class Gate {
 public:
  void Close();
  void Open();
  void Pass(std::chrono::milliseconds limit = kStuckAfter,
            std::source_location where = std::source_location::current());

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
};

}  // namespace kelmir::test
