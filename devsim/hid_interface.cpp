#include "devsim/hid_interface.hpp"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devsim/device_strings.hpp"

namespace kelmir::devsim {
namespace {

// Vendor page, one 32-byte input and one 32-byte output report, no report IDs.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x20, 0x09, 0x01, 0x81, 0x02, 0x95, 0x20, 0x09, 0x01, 0x91, 0x02, 0xC0};

constexpr const char* kUsbBus = "/devices/pci0000:00/0000:00:14.0/usb1";

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

std::string HexString(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += Hex4(bytes[i]).substr(2);
  return text;
}

std::string UsbPath(int number) { return std::string(kUsbBus) + "/1-" + std::to_string(number); }

std::string Phys(int number) { return "usb-0000:00:14.0-" + std::to_string(number) + "/input0"; }

// Copies text into an ioctl's string buffer as the kernel does; gives the ioctl's result.
long CopyString(UMockdevIoctlClient* client, std::size_t capacity, const std::string& text) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(UMockdevIoctlData) data =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, capacity, &error);
  if (data == nullptr) return -1;
  const std::size_t length = std::min(capacity, text.size() + 1);
  std::memcpy(data->data, text.c_str(), length);
  return static_cast<long>(length);
}

// Copies a fixed-size answer into the ioctl's argument; gives the ioctl's result.
long CopyBytes(UMockdevIoctlClient* client, const void* bytes, std::size_t size) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(UMockdevIoctlData) data =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
  if (data == nullptr) return -1;
  std::memcpy(data->data, bytes, size);
  return 0;
}

long CopyDescriptor(UMockdevIoctlClient* client) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(UMockdevIoctlData) data = umockdev_ioctl_data_resolve(
      umockdev_ioctl_client_get_arg(client), 0, sizeof(hidraw_report_descriptor), &error);
  if (data == nullptr) return -1;
  auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(data->data);
  const std::size_t n = std::min<std::size_t>(descriptor->size, sizeof kReportDescriptor);
  std::memcpy(descriptor->value, kReportDescriptor, n);
  return 0;
}

}  // namespace

PtyMaster::~PtyMaster() {
  if (fd_ >= 0) close(fd_);
}

bool PtyMaster::Open(std::string& slave, std::string& devMajor, std::string& devMinor,
                     std::string& error) {
  // Close-on-exec: a child holding a copy of the master would keep the device alive after an
  // unplug. Non-blocking: a full PTY drops the reply, as a full hidraw queue does, instead of
  // blocking the device.
  if (fd_ >= 0) close(fd_);
  fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  char name[256];
  struct stat status {};
  termios modes{};
  if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0 || ptsname_r(fd_, name, sizeof name) != 0 ||
      stat(name, &status) != 0 || tcgetattr(fd_, &modes) != 0) {
    error = std::string("creating a PTY: ") + std::strerror(errno);
    return false;
  }
  // Reply bytes such as 0x03 or 0x11 must reach the host as they are.
  cfmakeraw(&modes);
  tcsetattr(fd_, TCSANOW, &modes);
  slave = name;
  devMajor = std::to_string(major(status.st_rdev));
  devMinor = std::to_string(minor(status.st_rdev));
  return true;
}

HidInterface::HidInterface(Testbed& testbed, int number, const HidIdentity& identity,
                           WriteHandler onWrite)
    : testbed_(testbed),
      number_(number),
      identity_(identity),
      onWrite_(std::move(onWrite)),
      node_("/dev/hidraw" + std::to_string(number - 1)),
      usbPath_("/sys" + UsbPath(number)),
      hidPath_(usbPath_ + "/1-" + std::to_string(number) + ":1.0/0003:" + Hex4(identity.vid) + ":" +
               Hex4(identity.pid) + "." + Hex4(static_cast<unsigned>(number))),
      hidName_(identity.manufacturer + " " + identity.product) {}

HidInterface::~HidInterface() { Detach(); }

bool HidInterface::Open(std::string& error) { return pty_.Open(slave_, major_, minor_, error); }

// Parent first: USB device, its interface, the HID device, the hidraw node. The node carries the
// PTY's device number, which hidapi finds by fstat() and looks up in /sys/dev/char. The strings
// go as they are (see WhyNotCarried): escaped in attributes, which umockdev unescapes.
std::string HidInterface::Record() const {
  const std::string vid = Hex4(identity_.vid);
  const std::string pid = Hex4(identity_.pid);
  const std::string usb = usbPath_.substr(4);
  const std::string hid = hidPath_.substr(4);
  const std::string n = std::to_string(number_);
  return "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + vid +
         "\nA: idProduct=" + pid + "\nA: bcdDevice=0100\nA: manufacturer=" +
         AttributeValue(identity_.manufacturer) + "\nA: product=" + AttributeValue(identity_.product) +
         "\nA: serial=" + AttributeValue(identity_.serial) + "\nA: busnum=1\nA: devnum=" + std::to_string(number_ + 1) +
         "\nA: speed=12\n\n"
         "P: " + usb + "/1-" + n + ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
         "A: bInterfaceNumber=00\nA: bInterfaceClass=03\n\n"
         "P: " + hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000" + vid + ":0000" + pid +
         "\nE: HID_NAME=" + hidName_ + "\nE: HID_UNIQ=" + identity_.serial + "\nE: HID_PHYS=" + Phys(number_) +
         "\nH: report_descriptor=" + HexString(kReportDescriptor, sizeof kReportDescriptor) +
         "\n\n"
         "P: " + hid + "/hidraw/" + node_.substr(5) + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + node_ +
         "\nE: MAJOR=" + major_ + "\nE: MINOR=" + minor_ + "\nA: dev=" + major_ + ":" + minor_ +
         "\nL: device=../../../" + hid.substr(hid.rfind('/') + 1) + "\n";
}

// Usable by the time its "add" events arrive: the handler answers and the node leads to the PTY
// before umockdev announces the device.
bool HidInterface::Plug(std::string& error) {
  const std::string devDir = testbed_.Root() + "/dev";
  g_mkdir_with_parents(devDir.c_str(), 0755);
  const std::string link = devDir + node_.substr(4);
  Detach();  // the handler of its time before
  unlink(link.c_str());
  unplugged_ = false;
  if (symlink(slave_.c_str(), link.c_str()) != 0) {
    error = "symlink(" + link + "): " + std::strerror(errno);
    return false;
  }
  std::unique_ptr<UMockdevIoctlBase, GObjectUnref> handler(umockdev_ioctl_base_new());
  g_signal_connect(handler.get(), "handle-ioctl", G_CALLBACK(&HidInterface::OnIoctl), this);
  g_signal_connect(handler.get(), "handle-write", G_CALLBACK(&HidInterface::OnWrite), this);
  if (!testbed_.Attach(node_, handler.get(), error)) return false;
  handler_ = std::move(handler);
  return testbed_.Add(Record(), error);
}

// Only a host report, or the reply to one, leads here, so the device is in the testbed: its "add"
// may still be on its way to other listeners, but a host that has opened the node has seen it.
bool HidInterface::Unplug() {
  if (unplugged_.exchange(true)) return false;
  const std::string hidraw = hidPath_ + "/hidraw/" + node_.substr(5);
  const std::string interface = usbPath_ + "/1-" + std::to_string(number_) + ":1.0";
  testbed_.Remove({hidraw, hidPath_, interface, usbPath_});
  return true;
}

void HidInterface::Detach() {
  if (!handler_) return;
  g_signal_handlers_disconnect_by_data(handler_.get(), this);
  testbed_.Detach(node_);
  handler_.reset();
}

int HidInterface::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  auto* hid = static_cast<HidInterface*>(self);
  if (hid->unplugged_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  const std::size_t size = _IOC_SIZE(request);
  long result = -1;
  int error = 0;
  if (_IOC_TYPE(request) != 'H' || _IOC_DIR(request) != _IOC_READ) {
    error = ENOTTY;
  } else if (request == HIDIOCGRDESCSIZE) {
    const int descriptorSize = sizeof kReportDescriptor;
    result = CopyBytes(client, &descriptorSize, sizeof descriptorSize);
  } else if (request == HIDIOCGRDESC) {
    result = CopyDescriptor(client);
  } else if (request == HIDIOCGRAWINFO) {
    hidraw_devinfo info{};
    info.bustype = BUS_USB;
    info.vendor = static_cast<__s16>(hid->identity_.vid);
    info.product = static_cast<__s16>(hid->identity_.pid);
    result = CopyBytes(client, &info, sizeof info);
  } else if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWNAME(0))) {
    result = CopyString(client, size, hid->hidName_);
  } else if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWPHYS(0))) {
    result = CopyString(client, size, Phys(hid->number_));
  } else if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWUNIQ(0))) {
    result = CopyString(client, size, hid->identity_.serial);
  } else {
    error = ENOTTY;
  }
  if (result < 0 && error == 0) error = EFAULT;
  umockdev_ioctl_client_complete(client, result, result < 0 ? error : 0);
  return TRUE;
}

int HidInterface::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  auto* hid = static_cast<HidInterface*>(self);
  UMockdevIoctlData* data = umockdev_ioctl_client_get_arg(client);
  Report report{};
  const std::size_t length = data->data_len > 0 ? static_cast<std::size_t>(data->data_len) : 0;
  std::memcpy(report.data(), data->data, std::min(length, report.size()));
  if (hid->unplugged_ || !hid->onWrite_(report)) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
  } else {
    umockdev_ioctl_client_complete(client, static_cast<long>(length), 0);
  }
  return TRUE;
}

}  // namespace kelmir::devsim
