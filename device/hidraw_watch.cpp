/*
 * Turns udev's hidraw add and remove notices into wake-ups. The constructor keeps a netlink
 * monitor filtered to hidraw only if every setup step succeeds; WaitForChange polls its descriptor
 * against a steady-clock deadline and drains each notice through TakeNotice, which records the
 * nodes of removals.
 */
#include "device/hidraw_watch.hpp"

#include <poll.h>

#include <string_view>

#include "device/udev_handles.hpp"

namespace kelmir {

// Members are destroyed in reverse order, so the monitor goes before the context it was made from.
struct HidrawWatch::Monitor {
  UdevContext context;
  UdevMonitor monitor;
};

HidrawWatch::HidrawWatch() {
  auto m = std::make_unique<Monitor>();
  m->context.reset(udev_new());
  if (!m->context) return;
  m->monitor.reset(udev_monitor_new_from_netlink(m->context.get(), "udev"));
  if (!m->monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(m->monitor.get(), "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(m->monitor.get()) < 0) {
    return;  // no monitor: enumeration alone finds the device
  }
  monitor_ = std::move(m);
}

HidrawWatch::~HidrawWatch() = default;

namespace {

// Takes one notice; false when none was there.
bool TakeNotice(udev_monitor* monitor, std::vector<std::string>* removed) {
  const UdevDevice event(udev_monitor_receive_device(monitor));
  if (!event) return false;
  const char* action = udev_device_get_action(event.get());
  const char* node = udev_device_get_devnode(event.get());
  if (removed != nullptr && action != nullptr && node != nullptr &&
      std::string_view(action) == "remove") {
    removed->emplace_back(node);
  }
  return true;
}

}  // namespace

bool HidrawWatch::WaitForChange(std::chrono::milliseconds wait, std::vector<std::string>* removed) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // With no monitor the descriptor is -1, which poll ignores, so the call only sleeps out the
    // time left.
    pollfd fd{monitor_ ? udev_monitor_get_fd(monitor_->monitor.get()) : -1, POLLIN, 0};
    // A timeout or poll error loops back; the recomputed time left then ends the wait.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    if (!TakeNotice(monitor_->monitor.get(), removed)) continue;
    // The rest of a burst (a quick replug's removal and addition) is taken now.
    while (poll(&fd, 1, 0) > 0 && TakeNotice(monitor_->monitor.get(), removed)) {
    }
    return true;
  }
}

}  // namespace kelmir
