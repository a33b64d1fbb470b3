// A udev monitor for the harness tests: watches hidraw events as a waiting updater would, then
// says how many HID interfaces are already there ("present N"). On each "add" it opens the new
// node at once, prints "add PATH SERIAL" and sends the reports given in hex; on each "remove" it
// prints "remove PATH". Ends after EVENTS events, or after SECONDS with "timeout" and exit 3.

#include <libudev.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/devsim/probe_support.hpp"

namespace {

using namespace kelmir::devsim::probe;

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

std::size_t PresentNow() {
  hid_device_info* list = hid_enumerate(0, 0);
  std::size_t count = 0;
  for (const hid_device_info* d = list; d != nullptr; d = d->next) ++count;
  hid_free_enumeration(list);
  return count;
}

void Added(const char* path, char** reports, int count) {
  hid_device* device = hid_open_path(path);
  if (device == nullptr) {
    std::printf("add %s, open failed: %s\n", path, std::strerror(errno));
    return;
  }
  wchar_t serial[64] = {};
  const bool named = hid_get_serial_number_string(device, serial, 64) == 0;
  std::printf("add %s %s\n", path, named ? Narrow(serial).c_str() : "(no serial)");
  for (int i = 0; i < count; ++i) RoundTrip(device, reports[i]);
  hid_close(device);
}

// Handles one event, if one is there; gives whether it counted.
bool OneEvent(udev_monitor* monitor, char** reports, int count) {
  const std::unique_ptr<udev_device, UdevUnref> device(udev_monitor_receive_device(monitor));
  if (!device) return false;
  const char* action = udev_device_get_action(device.get());
  const char* node = udev_device_get_devnode(device.get());
  if (action == nullptr || node == nullptr) return false;
  if (std::strcmp(action, "add") == 0) {
    Added(node, reports, count);
  } else {
    std::printf("%s %s\n", action, node);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: udev_probe EVENTS SECONDS [REPORTHEX...]\n");
    return 1;
  }
  const int events = std::atoi(argv[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  const std::unique_ptr<udev, UdevUnref> u(udev_new());
  const std::unique_ptr<udev_monitor, UdevUnref> monitor(
      u ? udev_monitor_new_from_netlink(u.get(), "udev") : nullptr);
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0 || hid_init() != 0) {
    std::printf("no monitor\n");
    return 1;
  }
  std::printf("present %zu\n", PresentNow());
  int status = 0;
  for (int seen = 0; seen < events;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{udev_monitor_get_fd(monitor.get()), POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      std::printf("timeout\n");
      status = 3;
      break;
    }
    if (OneEvent(monitor.get(), argv + 3, argc - 3)) ++seen;
  }
  std::fflush(stdout);
  hid_exit();
  return status;
}
