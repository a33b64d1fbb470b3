#pragma once
// Where a hidraw node's device is plugged in: the USB device's name in sysfs, bus and port chain
// ("1-2.3"). It names the socket, not the device, so it stays the same across replugs and is the
// same for the next board put in the same jig position.

#include <string>

namespace kelmir {

// The port of the USB device above the hidraw node at path ("/dev/hidraw3"), as udev knows it;
// empty for a node not on USB (Bluetooth, I2C) or one udev does not know.
[[nodiscard]] std::string UsbPortOf(const std::string& nodePath);

}  // namespace kelmir
