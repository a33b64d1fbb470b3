#pragma once
// An emulated USB HID interface in a umockdev testbed, as the hidraw backend of hidapi sees it:
// sysfs entries for enumeration, /dev/hidraw0 for the reports, and the ioctls that opening asks.
// Programs started with the testbed's environment and its preload library find it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/report_channel.hpp"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace kelmir::devsim {

struct HidIdentity {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::string manufacturer;
  std::string product;
  std::string serial;
};

struct GObjectUnref {
  void operator()(void* object) const;
};

class HidTestbed {
 public:
  // Gets each report the host writes; false means the device is gone (the write fails ENODEV).
  using WriteHandler = std::function<bool(const Report&)>;

  // Creates an empty testbed; sets UMOCKDEV_DIR in this process's environment.
  HidTestbed();
  ~HidTestbed();
  HidTestbed(const HidTestbed&) = delete;
  HidTestbed& operator=(const HidTestbed&) = delete;

  // Adds the device. `onWrite` runs on umockdev's thread, one report at a time.
  bool AddDevice(const HidIdentity& identity, WriteHandler onWrite, std::string& error);
  // The PTY master: what is written here the host reads from /dev/hidraw0. -1 without a device.
  int ReplyFd() const { return replyFd_; }
  // Later ioctls fail with ENODEV and the device leaves sysfs; the caller closes the reply side.
  void Unplug();

 private:
  static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  static int OnWrite(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  bool SetDeviceNumber(std::string& error);

  std::unique_ptr<UMockdevTestbed, GObjectUnref> testbed_;
  std::unique_ptr<UMockdevIoctlBase, GObjectUnref> handler_;
  WriteHandler onWrite_;
  std::uint16_t vid_ = 0;
  std::uint16_t pid_ = 0;
  std::string hidName_;
  std::string serial_;
  std::string hidrawPath_;
  int replyFd_ = -1;
  std::atomic<bool> unplugged_{false};
};

}  // namespace kelmir::devsim
