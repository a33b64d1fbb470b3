#pragma once
// libudev's handles, each owned the moment it is received and unreferenced by its owner.

#include <libudev.h>

#include <memory>

namespace kelmir {

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
};
struct UdevMonitorUnref {
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
struct UdevDeviceUnref {
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

using UdevContext = std::unique_ptr<udev, UdevUnref>;
using UdevMonitor = std::unique_ptr<udev_monitor, UdevMonitorUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeviceUnref>;

}  // namespace kelmir
