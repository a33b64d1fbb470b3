#include "device/usb_port.hpp"

#include "device/udev_handles.hpp"

namespace kelmir {

std::string UsbPortOf(const std::string& nodePath) {
  const std::size_t slash = nodePath.rfind('/');
  const std::string name = slash == std::string::npos ? nodePath : nodePath.substr(slash + 1);
  const UdevContext context(udev_new());
  if (!context || name.empty()) return {};
  const UdevDevice node(
      udev_device_new_from_subsystem_sysname(context.get(), "hidraw", name.c_str()));
  if (!node) return {};
  // The parent belongs to the node: it is not unreferenced on its own.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device");
  const char* port = usb != nullptr ? udev_device_get_sysname(usb) : nullptr;
  return port != nullptr ? port : "";
}

}  // namespace kelmir
