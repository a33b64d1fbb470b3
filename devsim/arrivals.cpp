#include "devsim/arrivals.hpp"

#include <algorithm>

namespace kelmir::devsim {

Arrivals::Arrivals() : worker_([this] { Run(); }) {}

Arrivals::~Arrivals() { Stop(); }

void Arrivals::Add(Arrival arrival) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Latest first; among equal times, the one added first runs first.
    const auto at = std::upper_bound(arrivals_.begin(), arrivals_.end(), arrival.due,
                                     [](Clock::time_point due, const Arrival& a) { return due >= a.due; });
    arrivals_.insert(at, std::move(arrival));
  }
  wake_.notify_one();
}

void Arrivals::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    arrivals_.clear();
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void Arrivals::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (arrivals_.empty()) {
      wake_.wait(lock);
    } else if (const Clock::time_point due = arrivals_.back().due; Clock::now() < due) {
      // A copy: an Add during the wait may move the vector's elements.
      wake_.wait_until(lock, due);
    } else {
      const Arrival next = std::move(arrivals_.back());
      arrivals_.pop_back();
      lock.unlock();
      next.plug();
      lock.lock();
    }
  }
}

}  // namespace kelmir::devsim
