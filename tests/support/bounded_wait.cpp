/*
 * Bounds every test wait: PollUntil rechecks a predicate each millisecond against a steady-clock
 * deadline, Stuck reports a failure at the caller's location and ends the process, and Gate holds
 * threads on a flag guarded by a mutex, with Open announcing changes through a condition variable.
 */
#include "tests/support/bounded_wait.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kelmir::test {

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Stuck(const std::string& what, std::source_location where) {
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "stuck: " << what << "; ending the test program";
  std::fflush(nullptr);
  // _Exit neither flushes stdio nor runs destructors or atexit handlers, which is why the flush
  // comes first.
  std::_Exit(1);
}

void Gate::Close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

void Gate::Open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

void Gate::Pass(std::chrono::milliseconds limit, std::source_location where) {
  std::unique_lock lock(mutex_);
  // The predicate form rechecks open_ after every wake-up, so a spurious wake-up does not end the
  // wait early; on time-out the thread still passes.
  if (!changed_.wait_for(lock, limit, [this] { return open_; })) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "a gate stayed closed for " << limit.count() << " ms; passing it";
  }
}

}  // namespace kelmir::test
