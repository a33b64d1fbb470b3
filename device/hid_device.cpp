#include "device/hid_device.hpp"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <utility>

#include "common/standard_streams.hpp"
#include "common/text.hpp"
#include "device/access_probe.hpp"
#include "device/device_lock.hpp"
#include "device/usb_port.hpp"

namespace kelmir {
namespace {

// hid_init and hid_exit are process-wide: the library stays up while anyone uses it.
class LibraryRef {
 public:
  LibraryRef() {
    std::lock_guard lock(Mutex());
    if (Users() == 0 && hid_init() != 0) return;
    ++Users();
    held_ = true;
  }
  ~LibraryRef() {
    if (!held_) return;
    std::lock_guard lock(Mutex());
    if (--Users() == 0) hid_exit();
  }
  LibraryRef(const LibraryRef&) = delete;
  LibraryRef& operator=(const LibraryRef&) = delete;

  explicit operator bool() const { return held_; }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static int& Users() {
    static int users = 0;
    return users;
  }

  bool held_ = false;
};

struct EnumerationDeleter {
  void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};
using Enumeration = std::unique_ptr<hid_device_info, EnumerationDeleter>;

// Every interface, not hid_enumerate(vid, pid): the library would read 0 as "any" and
// truncate the 32-bit ids.
Enumeration EnumerateAll() { return Enumeration(hid_enumerate(0, 0)); }

std::wstring WideOrEmpty(const wchar_t* text) { return text != nullptr ? std::wstring(text) : L""; }

int WaitMs(std::uint32_t timeoutMs) {
  return static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
}

}  // namespace

struct CHIDDevice::OpenInterface {
  OpenInterface(hid_device* opened, DeviceLock held) : lock(std::move(held)), handle(opened) {}
  ~OpenInterface() { hid_close(handle); }
  OpenInterface(const OpenInterface&) = delete;
  OpenInterface& operator=(const OpenInterface&) = delete;

  DeviceLock lock;     // released after the handle is closed
  LibraryRef library;  // the library stays up while the handle is open
  hid_device* handle;
};

namespace {

HidInterfaceInfo InterfaceInfo(const hid_device_info& info) {
  return {info.path,
          info.vendor_id,
          info.product_id,
          WideOrEmpty(info.serial_number),
          WideOrEmpty(info.manufacturer_string),
          WideOrEmpty(info.product_string),
          true,
          UsbPortOf(info.path)};
}

}  // namespace

std::vector<HidInterfaceInfo> ListInterfaces(std::int32_t vid, std::int32_t pid) {
  std::vector<HidInterfaceInfo> found;
  const LibraryRef library;
  if (!library) return found;
  const Enumeration all = EnumerateAll();
  for (const hid_device_info* info = all.get(); info != nullptr; info = info->next) {
    if (info->path == nullptr || !IdsMatch(vid, pid, info->vendor_id, info->product_id)) continue;
    found.push_back(InterfaceInfo(*info));
    found.back().mayOpen = MayOpenNode(info->path);
  }
  return found;
}

CHIDDevice::CHIDDevice() = default;
CHIDDevice::CHIDDevice(HidOpenPath openPath, AccessProbe probe)
    : openPath_(std::move(openPath)), probe_(std::move(probe)) {}
CHIDDevice::~CHIDDevice() = default;
CHIDDevice::CHIDDevice(CHIDDevice&& other) noexcept = default;
CHIDDevice& CHIDDevice::operator=(CHIDDevice&& other) noexcept = default;

OpenResult CHIDDevice::OpenDevice(std::int32_t vid, std::int32_t pid, std::uint32_t timeoutMs) {
  timeoutMs_ = timeoutMs;
  device_.reset();
  deniedPath_.clear();
  deniedAccess_ = {};
  busyPath_.clear();
  openErrors_.clear();
  opened_ = {};

  const LibraryRef library;  // keeps the library up between the enumeration and the open
  if (!library) return OpenResult::NotFound;
  const Enumeration all = EnumerateAll();
  OpenFailures failures;
  for (const hid_device_info* info = all.get(); info != nullptr; info = info->next) {
    if (info->path == nullptr || !IdsMatch(vid, pid, info->vendor_id, info->product_id)) continue;
    const HidInterfaceInfo known = InterfaceInfo(*info);
    if (!selection_.Matches(known)) continue;
    if (TryOpen(known, failures)) return OpenResult::Opened;
  }
  const OpenResult verdict = failures.Verdict();
  openErrors_ = failures.Reasons();
  if (verdict == OpenResult::AccessDenied) {
    deniedPath_ = failures.DeniedPath();
    deniedAccess_ = probe_ ? probe_(deniedPath_) : ProbeAccess(deniedPath_);
  }
  if (verdict == OpenResult::Busy) busyPath_ = failures.BusyPath();
  return verdict;
}

bool CHIDDevice::TryOpen(const HidInterfaceInfo& info, OpenFailures& failures) {
  const char* path = info.path.c_str();
  // With a standard stream closed, the lock or the device would take its descriptor, and output
  // meant for that stream would reach the device.
  if (!StandardStreamsOpen()) {
    failures.AddOther(path, "not opened while a standard stream (descriptor 0, 1 or 2) is closed");
    return false;
  }
  // Locked before the library opens the node, so that a second updater never opens it at all.
  DeviceLock lock = DeviceLock::TryLock(path);
  if (lock.Busy()) {
    failures.AddBusy(path);
    return false;
  }
  if (!lock.Held()) {
    failures.Add(lock.Error(), path);
    return false;
  }
  errno = 0;
  hid_device* handle = openPath_ ? openPath_(path) : hid_open_path(path);
  // The library keeps no reason for a failed open; errno still holds the one from open().
  const int openError = errno;
  if (handle == nullptr) {
    failures.Add(openError, path);
    return false;
  }
  device_ = std::make_unique<OpenInterface>(handle, std::move(lock));
  opened_ = info;
  return true;
}

IoResult CHIDDevice::WriteReport(const Report& report) {
  if (!device_) return IoFailed("no device is open");
  const int written = hid_write(device_->handle, report.data(), report.size());
  if (written == static_cast<int>(report.size())) return IoCompleted();
  return IoFailed(written < 0 ? LibraryError()
                              : "wrote " + std::to_string(written) + " of 33 bytes");
}

std::string CHIDDevice::LibraryError() const {
  const wchar_t* text = hid_error(device_->handle);
  return text != nullptr ? WideToUtf8(text) : "unknown error";
}

IoResult CHIDDevice::ReadReportWithin(Report& reply, std::uint32_t waitMs) {
  reply.fill(0);
  if (!device_) return IoFailed("no device is open");
  // Replies arrive without their report ID; byte 0 keeps the 0x00 of a report without IDs.
  // -1 (the device is gone) is no reply.
  const int read = hid_read_timeout(device_->handle, reply.data() + 1, reply.size() - 1,
                                    WaitMs(waitMs));
  if (read > 0) return IoCompleted();
  if (read < 0) return IoFailed(LibraryError());
  return IoTimedOut("no reply within " + std::to_string(waitMs) + " ms");
}

}  // namespace kelmir
