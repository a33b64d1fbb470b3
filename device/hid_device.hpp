#pragma once
// The report channel over the platform's HID stack.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/access_probe.hpp"
#include "device/report_channel.hpp"
#include "device/selection.hpp"

struct hid_device_;  // the HID library's handle
struct hid_device_info;

namespace kelmir {

// The requested ids are 32-bit configuration values compared with an interface's 16-bit ids:
// a value above 0xFFFF or below 0 never matches, and 0 matches only an id of 0.
bool IdsMatch(std::int32_t requestedVid, std::int32_t requestedPid, std::uint16_t vid,
              std::uint16_t pid);

// The outcome of a search in which no matching interface opened, from the errno of each failed
// open: Busy, with the first locked path, when another updater held any of them; AccessDenied,
// with the first refused path, only when every one was refused for lack of permission (EACCES or
// EPERM); NotFound otherwise, and when nothing matched.
class OpenFailures {
 public:
  void Add(int openError, const std::string& path);
  // The same for a reason the system gave in its own words; denied: for lack of permission.
  void Add(bool denied, const std::string& path, const std::string& reason);
  void AddBusy(const std::string& path);
  // A failure with a reason of the program's own.
  void AddOther(const std::string& path, const std::string& why);
  OpenResult Verdict() const;
  const std::string& DeniedPath() const { return deniedPath_; }
  const std::string& BusyPath() const { return busyPath_; }
  // "PATH: reason" for every interface that did not open.
  const std::vector<std::string>& Reasons() const { return reasons_; }

 private:
  std::vector<std::string> reasons_;
  bool anyDenied_ = false;
  bool otherFailure_ = false;
  std::string deniedPath_;
  std::string busyPath_;
  std::string openedPath_;
};

// Opens an interface's path as hid_open_path does: a handle, or nullptr with errno set.
using HidOpenPath = std::function<hid_device_*(const char* path)>;

// Every present HID interface with these ids, in enumeration order.
std::vector<HidInterfaceInfo> ListInterfaces(std::int32_t vid, std::int32_t pid);

// Owns one open HID interface. Closed at construction; every OpenDevice closes what was open.
// Used by one thread at a time.
class CHIDDevice final : public DeviceChannel {
 public:
  static constexpr std::uint32_t kDefaultTimeoutMs = 5000;

  CHIDDevice();
  // Opens interfaces with openPath instead of the library (when set), to reach failures a test
  // can't cause.
  // probe, when set, reads the facts of a refused interface instead of this system.
  explicit CHIDDevice(HidOpenPath openPath, AccessProbe probe = {});
  ~CHIDDevice() override;
  CHIDDevice(CHIDDevice&& other) noexcept;
  CHIDDevice& operator=(CHIDDevice&& other) noexcept;
  CHIDDevice(const CHIDDevice&) = delete;
  CHIDDevice& operator=(const CHIDDevice&) = delete;

  // Opens the first interface, in enumeration order, whose ids match, whose node this channel
  // can lock and that opens; the lock is held until the device is closed. AccessDenied when
  // interfaces matched but each one refused for lack of permission; Busy when another updater
  // held one of them.
  OpenResult OpenDevice(std::int32_t vid, std::int32_t pid, std::uint32_t timeoutMs) override;
  std::string DeniedPath() const override { return deniedPath_; }
  AccessFacts DeniedAccess() const override { return deniedAccess_; }
  std::string BusyPath() const override { return busyPath_; }

  // Writes the whole report; Failed, with the library's reason, when it was not written whole.
  IoResult WriteReport(const Report& report) override;
  // Waits at most waitMs for one reply; byte 0 stays 0x00, the reply fills bytes 1..32.
  // Failed, with the library's reason, when the device is gone.
  IoResult ReadReportWithin(Report& reply, std::uint32_t waitMs) override;
  std::uint32_t TimeoutMs() const override { return timeoutMs_; }
  std::vector<std::string> OpenErrors() const override { return openErrors_; }

  bool IsOpen() const { return device_ != nullptr; }
  // The path of the interface the last OpenDevice opened; empty when none did.
  const std::string& OpenedPath() const { return opened_.path; }
  HidInterfaceInfo OpenedInterface() const override { return opened_; }
  // Later opens consider only the interfaces this selection takes.
  void Select(DeviceSelection selection) { selection_ = std::move(selection); }
  const DeviceSelection& Selection() const { return selection_; }

 private:
  struct OpenInterface;  // the library's handle and the node's lock, released with the object

  bool TryOpen(const HidInterfaceInfo& info, OpenFailures& failures);
  std::string LibraryError() const;

  HidOpenPath openPath_;
  AccessProbe probe_;
  AccessFacts deniedAccess_;
  DeviceSelection selection_;
  std::vector<std::string> openErrors_;
  std::unique_ptr<OpenInterface> device_;
  std::uint32_t timeoutMs_ = kDefaultTimeoutMs;
  std::string deniedPath_;
  std::string busyPath_;
  HidInterfaceInfo opened_;
};

}  // namespace kelmir
