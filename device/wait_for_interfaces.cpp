#include <algorithm>

#include "device/hid_device.hpp"
#include "device/hidraw_watch.hpp"

namespace kelmir {
namespace {

// Enumeration is the proof; a notice of a change only brings it forward.
constexpr std::chrono::milliseconds kRescan{200};

}  // namespace

std::optional<InterfaceList> WaitForInterfaces(
    std::int32_t vid, std::int32_t pid, const std::function<bool(const InterfaceList&)>& present,
    std::optional<std::chrono::milliseconds> limit, const std::atomic<bool>* stop) {
  HidrawWatch watch;  // before the first enumeration, so that no arrival falls between the two
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    InterfaceList found = ListInterfaces(vid, pid);
    if (present(found)) return found;
    if (stop != nullptr && stop->load()) return std::nullopt;
    auto wait = kRescan;
    if (limit) {
      const auto left = *limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) return std::nullopt;
      wait = std::min(wait, left);
    }
    watch.WaitForChange(wait);
  }
}

}  // namespace kelmir
