/*
 * Builds an emulated USB HID device inside a umockdev testbed. AddDevice writes a four-entry sysfs
 * record from the identity, then gives the hidraw node the device number of the PTY that umockdev
 * puts behind /dev/hidraw0, and attaches an ioctl handler. Host ioctls on the node reach OnIoctl,
 * which answers from the fixed report descriptor and the stored identity. Host writes reach
 * OnWrite, which hands each report to the caller's WriteHandler, while replies travel back through
 * the PTY master. Unplug sets an atomic flag that both callbacks check, then removes the device
 * entries.
 */
#include "devsim/hid_testbed.hpp"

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
#include <cstring>

namespace kelmir::devsim {
namespace {

// Vendor page, one 32-byte input and one 32-byte output report, no report IDs.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x20, 0x09, 0x01, 0x81, 0x02, 0x95, 0x20, 0x09, 0x01, 0x91, 0x02, 0xC0};

constexpr const char* kDevNode = "/dev/hidraw0";
constexpr const char* kUsbPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
constexpr const char* kPhys = "usb-0000:00:14.0-1/input0";

// Gives four uppercase hex digits, zero-padded: 0x1209 gives "1209" and 0x0001 gives "0001". A
// 16-bit value never needs more than four, so the buffer always fits.
std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

// A record value is one line of printable text.
std::string OneLine(std::string text) {
  // Only bytes 0 to 0x1F become spaces, so a newline in a serial can't start another record line.
  // Bytes 0x80 and up fail the test whether char is signed or not, so UTF-8 text passes unchanged.
  std::replace_if(text.begin(), text.end(), [](char c) { return c >= 0 && c < 0x20; }, ' ');
  return text;
}

// Gives two uppercase digits per byte with no separator, e.g. {0x06, 0xFF} gives "06FF"; a size of
// zero gives an empty string.
std::string HexString(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(bytes[i]));
    text += pair;
  }
  return text;
}

// Parent first: USB device, its interface, the HID device, the hidraw node.
std::string DeviceRecord(const HidIdentity& id, const std::string& hidName,
                         const std::string& hidPath) {
  // HID_ID pads each id to eight digits with "0000": vid 0x1209 appears as 00001209. The hidraw
  // node's device link climbs three levels from the node and names hidPath's last component, so it
  // resolves to the HID device directory.
  const std::string vid = Hex4(id.vid);
  const std::string pid = Hex4(id.pid);
  const std::string usb = kUsbPath;
  return "P: " + usb +
         "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + vid +
         "\nA: idProduct=" + pid + "\nA: bcdDevice=0100\nA: manufacturer=" +
         OneLine(id.manufacturer) + "\nA: product=" + OneLine(id.product) +
         "\nA: serial=" + OneLine(id.serial) +
         "\nA: busnum=1\nA: devnum=2\nA: speed=12\n\n"
         "P: " + usb + "/1-1:1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
         "A: bInterfaceNumber=00\nA: bInterfaceClass=03\n\n"
         "P: " + hidPath + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000" + vid + ":0000" + pid +
         "\nE: HID_NAME=" + hidName + "\nE: HID_UNIQ=" + OneLine(id.serial) +
         "\nE: HID_PHYS=" + kPhys +
         "\nH: report_descriptor=" + HexString(kReportDescriptor, sizeof kReportDescriptor) +
         "\n\n"
         "P: " + hidPath + "/hidraw/hidraw0\nN: hidraw0\nE: SUBSYSTEM=hidraw\n"
         "E: DEVNAME=/dev/hidraw0\nL: device=../../../" + hidPath.substr(hidPath.rfind('/') + 1) +
         "\n";
}

// Copies text into an ioctl's string buffer as the kernel does; gives the ioctl's result.
long CopyString(UMockdevIoctlClient* client, std::size_t capacity, const std::string& text) {
  // Resolves the caller's buffer of `capacity` bytes; on failure it returns -1 and OnIoctl turns
  // that into EFAULT.
  g_autoptr(GError) error = nullptr;
  g_autoptr(UMockdevIoctlData) data =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, capacity, &error);
  if (data == nullptr) return -1;
  // The count includes the terminating NUL but is capped at the buffer. With capacity 256 and a
  // 10-character name, 11 bytes are copied and 11 is returned; with capacity 4, "ABCDEF" copies
  // "ABCD" with no NUL.
  const std::size_t length = std::min(capacity, text.size() + 1);
  std::memcpy(data->data, text.c_str(), length);
  return static_cast<long>(length);
}

}  // namespace

void GObjectUnref::operator()(void* object) const { g_object_unref(object); }

HidTestbed::HidTestbed() : testbed_(umockdev_testbed_new()) {}

// Only once AddDevice has created the handler: the signal connections carrying `this` are dropped
// so no callback reaches a destroyed object, then the handler is detached from the node.
HidTestbed::~HidTestbed() {
  if (handler_) {
    g_signal_handlers_disconnect_by_data(handler_.get(), this);
    umockdev_testbed_detach_ioctl(testbed_.get(), kDevNode, nullptr);
  }
}

// The steps must run in order. The record must exist before umockdev has a PTY to hand out, and
// the device number needs that PTY. The handler goes last, so the identity fields it reads are
// already set.
bool HidTestbed::AddDevice(const HidIdentity& identity, WriteHandler onWrite, std::string& error) {
  onWrite_ = std::move(onWrite);
  vid_ = identity.vid;
  pid_ = identity.pid;
  // The HID name joins manufacturer and product with one space, e.g. "Kelmir Pump Bootloader".
  hidName_ = OneLine(identity.manufacturer + " " + identity.product);
  serial_ = OneLine(identity.serial);
  // With vid 0x1209 and pid 0x0001, the HID directory ends in "1-1:1.0/0003:1209:0001.0001".
  const std::string hidPath = std::string(kUsbPath) + "/1-1:1.0/0003:" + Hex4(identity.vid) +
                              ":" + Hex4(identity.pid) + ".0001";
  // SetDeviceNumber and Unplug use this sysfs path; its "/sys" prefix is stripped when the
  // /sys/dev/char link is built.
  hidrawPath_ = "/sys" + hidPath + "/hidraw/hidraw0";
  g_autoptr(GError) gerror = nullptr;
  const std::string record = DeviceRecord(identity, hidName_, hidPath);
  if (!umockdev_testbed_add_from_string(testbed_.get(), record.c_str(), &gerror)) {
    error = std::string("umockdev: adding the device: ") + gerror->message;
    return false;
  }
  // The master side of the PTY behind /dev/hidraw0. ReplyFd hands it out, and whatever is written
  // to it is what the host reads.
  replyFd_ = umockdev_testbed_get_dev_fd(testbed_.get(), kDevNode);
  if (replyFd_ < 0) {
    error = "umockdev: no PTY behind /dev/hidraw0";
    return false;
  }
  // A child holding a copy of the master would keep the device alive after an unplug.
  fcntl(replyFd_, F_SETFD, FD_CLOEXEC);
  // A full PTY drops the reply, as a full hidraw queue does, instead of blocking the device.
  fcntl(replyFd_, F_SETFL, fcntl(replyFd_, F_GETFL) | O_NONBLOCK);
  // Reply bytes such as 0x03 or 0x11 must reach the host as they are.
  termios modes{};
  // Raw mode turns off line discipline, so no byte is taken as a signal or flow-control character.
  if (tcgetattr(replyFd_, &modes) != 0) {
    error = std::string("tcgetattr(PTY): ") + std::strerror(errno);
    return false;
  }
  cfmakeraw(&modes);
  tcsetattr(replyFd_, TCSANOW, &modes);
  // Needs replyFd_, so it can only run after the PTY is known.
  if (!SetDeviceNumber(error)) return false;

  // Both callbacks get `this` as their data argument and cast it back.
  handler_.reset(umockdev_ioctl_base_new());
  g_signal_connect(handler_.get(), "handle-ioctl", G_CALLBACK(&HidTestbed::OnIoctl), this);
  g_signal_connect(handler_.get(), "handle-write", G_CALLBACK(&HidTestbed::OnWrite), this);
  if (!umockdev_testbed_attach_ioctl(testbed_.get(), kDevNode, handler_.get(), &gerror)) {
    error = std::string("umockdev: attaching the ioctl handler: ") + gerror->message;
    return false;
  }
  return true;
}

// hidapi fstat()s the open node and looks its number up in /sys/dev/char: that number is the
// PTY's, so the hidraw device has to carry it.
bool HidTestbed::SetDeviceNumber(std::string& error) {
  // ptsname_r names the slave of replyFd_, and stat gives the slave's device number, the one
  // hidapi will see when it fstat()s the opened node.
  char slave[256];
  struct stat status {};
  if (ptsname_r(replyFd_, slave, sizeof slave) != 0 || stat(slave, &status) != 0) {
    error = std::string("stat(PTY slave): ") + std::strerror(errno);
    return false;
  }
  // A slave numbered 136:3 gives "136", "3" and "136:3".
  const std::string major = std::to_string(major(status.st_rdev));
  const std::string minor = std::to_string(minor(status.st_rdev));
  const std::string number = major + ":" + minor;
  umockdev_testbed_set_attribute(testbed_.get(), hidrawPath_.c_str(), "dev", number.c_str());
  umockdev_testbed_set_property(testbed_.get(), hidrawPath_.c_str(), "MAJOR", major.c_str());
  umockdev_testbed_set_property(testbed_.get(), hidrawPath_.c_str(), "MINOR", minor.c_str());

  g_autofree gchar* sys = umockdev_testbed_get_sys_dir(testbed_.get());
  const std::string charDir = std::string(sys) + "/dev/char";
  g_mkdir_with_parents(charDir.c_str(), 0755);
  // "/sys/devices/..." becomes "../../devices/...", which is relative to <sys>/dev/char, so the
  // link /sys/dev/char/136:3 resolves to the hidraw node.
  const std::string target = "../.." + hidrawPath_.substr(4);
  const std::string link = charDir + "/" + number;
  // An existing link is accepted, so a second call with the same number doesn't fail.
  if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) {
    error = "symlink(" + link + "): " + std::strerror(errno);
    return false;
  }
  return true;
}

void HidTestbed::Unplug() {
  // exchange() makes the removal happen once: a second Unplug sees true and returns at once.
  if (unplugged_.exchange(true)) return;
  // Child first: its removal takes the device node and the /sys/dev/char link along.
  umockdev_testbed_remove_device(testbed_.get(), hidrawPath_.c_str());
  umockdev_testbed_remove_device(testbed_.get(), (std::string("/sys") + kUsbPath).c_str());
}

int HidTestbed::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  auto* bed = static_cast<HidTestbed*>(self);
  // After an unplug, every ioctl fails with ENODEV before its request is decoded.
  if (bed->unplugged_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  // The argument size is encoded in the request itself; the variable-length string requests use it
  // as the buffer capacity.
  const std::size_t size = _IOC_SIZE(request);
  long result = -1;
  int error = 0;
  g_autoptr(GError) gerror = nullptr;
  // Only read-direction requests of type 'H' are served. Any other request, including a hidraw
  // write-direction one, fails with ENOTTY.
  if (_IOC_TYPE(request) != 'H' || _IOC_DIR(request) != _IOC_READ) {
    error = ENOTTY;
  } else if (request == HIDIOCGRDESCSIZE) {
    g_autoptr(UMockdevIoctlData) data = umockdev_ioctl_data_resolve(
        umockdev_ioctl_client_get_arg(client), 0, sizeof(int), &gerror);
    if (data != nullptr) {
      const int descriptorSize = sizeof kReportDescriptor;
      std::memcpy(data->data, &descriptorSize, sizeof descriptorSize);
      result = 0;
    }
  } else if (request == HIDIOCGRDESC) {
    g_autoptr(UMockdevIoctlData) data = umockdev_ioctl_data_resolve(
        umockdev_ioctl_client_get_arg(client), 0, sizeof(hidraw_report_descriptor), &gerror);
    if (data != nullptr) {
      auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(data->data);
      // The caller states in descriptor->size how many bytes it wants. The copy takes the smaller
      // of that and the descriptor's length, so a request for 4096 bytes gets 27.
      const std::size_t n = std::min<std::size_t>(descriptor->size, sizeof kReportDescriptor);
      std::memcpy(descriptor->value, kReportDescriptor, n);
      result = 0;
    }
  } else if (request == HIDIOCGRAWINFO) {
    g_autoptr(UMockdevIoctlData) data = umockdev_ioctl_data_resolve(
        umockdev_ioctl_client_get_arg(client), 0, sizeof(hidraw_devinfo), &gerror);
    if (data != nullptr) {
      hidraw_devinfo info{};
      info.bustype = BUS_USB;
      // The hidraw_devinfo fields are signed 16-bit: 0xFFFF is stored as -1, and its bits are
      // unchanged.
      info.vendor = static_cast<__s16>(bed->vid_);
      info.product = static_cast<__s16>(bed->pid_);
      std::memcpy(data->data, &info, sizeof info);
      result = 0;
    }
  } else if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWNAME(0))) {
    result = CopyString(client, size, bed->hidName_);
  } else if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWPHYS(0))) {
    result = CopyString(client, size, kPhys);
  } else if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWUNIQ(0))) {
    result = CopyString(client, size, bed->serial_);
  } else {
    error = ENOTTY;
  }
  // A branch that left result at -1 without setting an errno failed to resolve the caller's
  // memory, so it reports EFAULT.
  if (result < 0 && error == 0) error = EFAULT;
  // Returning TRUE tells umockdev that the request was handled here.
  umockdev_ioctl_client_complete(client, result, result < 0 ? error : 0);
  return TRUE;
}

int HidTestbed::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  auto* bed = static_cast<HidTestbed*>(self);
  UMockdevIoctlData* data = umockdev_ioctl_client_get_arg(client);
  Report report{};
  // A negative data_len counts as zero. The report starts zero-filled and takes at most its own
  // size, while the length the host wrote is what gets reported. A 20-byte write fills the first
  // 20 bytes and returns 20.
  const std::size_t length = data->data_len > 0 ? static_cast<std::size_t>(data->data_len) : 0;
  std::memcpy(report.data(), data->data, std::min(length, report.size()));
  // The handler isn't called once the device is unplugged; a false from it also fails the write
  // with ENODEV.
  if (bed->unplugged_ || !bed->onWrite_(report)) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
  } else {
    umockdev_ioctl_client_complete(client, static_cast<long>(length), 0);
  }
  return TRUE;
}

}  // namespace kelmir::devsim
