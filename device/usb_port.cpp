#include "device/usb_port.hpp"

#include <libudev.h>

#include <memory>

namespace kelmir {
namespace {

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
};
struct DeviceUnref {
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

}  // namespace

std::string UsbPortOf(const std::string& nodePath) {
  const std::size_t slash = nodePath.rfind('/');
  const std::string name = slash == std::string::npos ? nodePath : nodePath.substr(slash + 1);
  const std::unique_ptr<udev, UdevUnref> context(udev_new());
  if (!context || name.empty()) return {};
  const std::unique_ptr<udev_device, DeviceUnref> node(
      udev_device_new_from_subsystem_sysname(context.get(), "hidraw", name.c_str()));
  if (!node) return {};
  // The parent belongs to the node: it is not unreferenced on its own.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device");
  const char* port = usb != nullptr ? udev_device_get_sysname(usb) : nullptr;
  return port != nullptr ? port : "";
}

}  // namespace kelmir
