#pragma once
// One emulated USB HID interface in the testbed, as the hidraw backend of hidapi sees it: sysfs
// entries for enumeration under its own USB parent, /dev/hidraw<N> backed by its own PTY for the
// reports, and the ioctls that opening asks. Device `number` (from 1) is /dev/hidraw<number-1>.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/report_channel.hpp"
#include "devsim/testbed.hpp"

typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace kelmir::devsim {

struct HidIdentity {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::string manufacturer;
  std::string product;
  std::string serial;
};

// The PTY master behind one device node; closed on destruction.
class PtyMaster {
 public:
  PtyMaster() = default;
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  // Opens a raw, non-blocking master; gives the slave's path and device number.
  // Closes the master opened before, if any.
  bool Open(std::string& slave, std::string& devMajor, std::string& devMinor, std::string& error);
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class HidInterface {
 public:
  // Gets each report the host writes; false means the device is gone (the write fails ENODEV).
  using WriteHandler = std::function<bool(const Report&)>;

  // `onWrite` runs on umockdev's thread, one report at a time, shared by every device.
  HidInterface(Testbed& testbed, int number, const HidIdentity& identity, WriteHandler onWrite);
  ~HidInterface();
  HidInterface(const HidInterface&) = delete;
  HidInterface& operator=(const HidInterface&) = delete;

  // Opens the PTY, a new one for a device coming back; from then on ReplyFd() is valid and
  // replies can be queued.
  bool Open(std::string& error);
  // The PTY master: what is written here the host reads from the node.
  int ReplyFd() const { return pty_.Fd(); }
  // Makes the device appear, or come back after Unplug(), with its "add" events: usable by the
  // time they arrive.
  bool Plug(std::string& error);
  // Later ioctls and writes fail with ENODEV; "remove" is sent and the device leaves sysfs.
  // The caller closes the reply side. False when the device was not there.
  bool Unplug();
  // Stops the handler; call before the testbed ends. Also done on destruction.
  void Detach();

 private:
  static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  static int OnWrite(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  std::string Record() const;

  Testbed& testbed_;
  const int number_;
  const HidIdentity identity_;
  const WriteHandler onWrite_;
  const std::string node_;     // /dev/hidraw<N>
  const std::string usbPath_;  // /sys/devices/.../usb1/1-<number>
  const std::string hidPath_;  // .../0003:VVVV:PPPP.<number>
  const std::string hidName_;
  PtyMaster pty_;
  std::string slave_, major_, minor_;
  std::unique_ptr<UMockdevIoctlBase, GObjectUnref> handler_;
  std::atomic<bool> unplugged_{false};
};

}  // namespace kelmir::devsim
