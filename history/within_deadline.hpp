#pragma once
// Another connection's lock is waited for, and the step tried again, up to a deadline.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

namespace kelmir {

// Runs attempt(waitMs, busy) until it succeeds, fails for a reason other than another
// connection's lock, or busyMs have passed. SQLite returns some locks at once, without its busy
// handler (upgrading a lock, switching to write-ahead logging): those are tried again here.
template <typename Attempt>
bool WithinDeadline(int busyMs, Attempt attempt) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(busyMs);
  std::minstd_rand jitter(static_cast<std::uint32_t>(getpid()) ^
                          static_cast<std::uint32_t>(steady_clock::now().time_since_epoch().count()));
  for (;;) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    bool busy = false;
    if (attempt(static_cast<int>(std::max<long long>(left, 0)), busy)) return true;
    if (!busy || left <= 0) return false;
    // Apart, so that writers that collided don't collide again.
    const milliseconds pause(2 + static_cast<int>(jitter() % 20));
    std::this_thread::sleep_for(std::min(pause, milliseconds(left)));
  }
}

}  // namespace kelmir
