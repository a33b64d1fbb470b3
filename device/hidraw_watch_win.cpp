#include "device/hidraw_watch.hpp"

#include <thread>

namespace kelmir {

// No notices on Windows yet: WaitForInterfaces' rescan every 200 ms finds every change.
struct HidrawWatch::Monitor {};

HidrawWatch::HidrawWatch() = default;
HidrawWatch::~HidrawWatch() = default;

bool HidrawWatch::WaitForChange(std::chrono::milliseconds wait, std::vector<std::string>*) {
  std::this_thread::sleep_for(wait);
  return false;
}

}  // namespace kelmir
