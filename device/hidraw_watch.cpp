#include "device/hidraw_watch.hpp"

#include <libudev.h>
#include <poll.h>

#include <algorithm>

#include "device/hid_device.hpp"

namespace kelmir {
namespace {

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
};
struct MonitorUnref {
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
struct DeviceUnref {
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

constexpr std::chrono::milliseconds kRescan{200};

}  // namespace

struct HidrawWatch::Monitor {
  std::unique_ptr<udev, UdevUnref> context;
  std::unique_ptr<udev_monitor, MonitorUnref> monitor;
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

bool HidrawWatch::WaitForChange(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{monitor_ ? udev_monitor_get_fd(monitor_->monitor.get()) : -1, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    const std::unique_ptr<udev_device, DeviceUnref> event(
        udev_monitor_receive_device(monitor_->monitor.get()));
    if (event) return true;
  }
}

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
