#include "devsim/arrivals.hpp"

#include <algorithm>

namespace kelmir::devsim {

Arrivals::Arrivals(std::vector<Arrival> arrivals) : arrivals_(std::move(arrivals)) {
  std::stable_sort(arrivals_.begin(), arrivals_.end(),
                   [](const Arrival& a, const Arrival& b) { return a.due < b.due; });
  std::reverse(arrivals_.begin(), arrivals_.end());
  worker_ = std::thread([this] { Run(); });
}

Arrivals::~Arrivals() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void Arrivals::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_ && !arrivals_.empty()) {
    if (Clock::now() < arrivals_.back().due) {
      wake_.wait_until(lock, arrivals_.back().due);
      continue;
    }
    const Arrival next = std::move(arrivals_.back());
    arrivals_.pop_back();
    lock.unlock();
    next.plug();
    lock.lock();
  }
}

}  // namespace kelmir::devsim
