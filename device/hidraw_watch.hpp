#pragma once
// Notice of hidraw devices coming and going, from a udev monitor where one can be opened.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/selection.hpp"

namespace kelmir {

class HidrawWatch {
 public:
  HidrawWatch();
  ~HidrawWatch();
  HidrawWatch(const HidrawWatch&) = delete;
  HidrawWatch& operator=(const HidrawWatch&) = delete;

  // Returns once a hidraw device was added or removed, or after `wait`; false after the wait.
  // Without a monitor it only waits. Every notice waiting is taken; the nodes of those that
  // removed a device are added to `removed`, so that one gone and back between two
  // enumerations is still seen to have left.
  bool WaitForChange(std::chrono::milliseconds wait, std::vector<std::string>* removed = nullptr);
  bool Monitoring() const { return monitor_ != nullptr; }

 private:
  struct Monitor;
  std::unique_ptr<Monitor> monitor_;
};

using InterfaceList = std::vector<HidInterfaceInfo>;

// Enumerates the interfaces with these ids again on every change and at least every 200 ms,
// until `present` accepts them; gives them then. nullopt once `limit` has passed or `stop` is set.
std::optional<InterfaceList> WaitForInterfaces(std::int32_t vid, std::int32_t pid,
                                               const std::function<bool(const InterfaceList&)>& present,
                                               std::optional<std::chrono::milliseconds> limit,
                                               const std::atomic<bool>* stop = nullptr);

}  // namespace kelmir
