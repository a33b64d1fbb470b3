#pragma once
// The two report operations the bootloader protocol needs, and the opening of a device.
// Nothing above this folder sees how reports travel.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/access_diagnosis.hpp"
#include "device/selection.hpp"

namespace kelmir {

inline constexpr std::size_t kReportSize = 33;
using Report = std::array<std::uint8_t, kReportSize>;

enum class IoStatus { Completed, TimedOut, Failed };

// How one write or read ended. `reason` says why one did not complete: the wait that expired, or
// the system's or the HID library's own text for a transfer that failed.
struct [[nodiscard]] IoResult {
  IoStatus status = IoStatus::Completed;
  std::string reason;

  bool Completed() const { return status == IoStatus::Completed; }
};

inline IoResult IoCompleted() { return {}; }
inline IoResult IoTimedOut(std::string why) { return {IoStatus::TimedOut, std::move(why)}; }
inline IoResult IoFailed(std::string why) { return {IoStatus::Failed, std::move(why)}; }

class ReportChannel {
 public:
  virtual ~ReportChannel() = default;
  virtual IoResult WriteReport(const Report& report) = 0;
  // Zeroes the buffer, then waits at most waitMs for one reply (byte 0 stays the report ID 0x00).
  // A wait of 0 only takes a reply that is already queued.
  virtual IoResult ReadReportWithin(Report& reply, std::uint32_t waitMs) = 0;
  // The bound of every write, and of the wait for a reply after its write.
  virtual std::uint32_t TimeoutMs() const = 0;
  // The clock the waits are measured on.
  virtual std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::now(); }

  IoResult ReadReport(Report& reply) { return ReadReportWithin(reply, TimeoutMs()); }
};

// Busy: a matching interface is locked by another updater (and none other opened).
enum class [[nodiscard]] OpenResult { Opened, NotFound, AccessDenied, Busy };

class DeviceChannel : public ReportChannel {
 public:
  // Opens the first HID interface with these ids; closes any device open before.
  // timeoutMs bounds every later write and read.
  virtual OpenResult OpenDevice(std::int32_t vid, std::int32_t pid, std::uint32_t timeoutMs) = 0;
  // Why each matching interface did not open, one "PATH: reason" each (after a failed open).
  virtual std::vector<std::string> OpenErrors() const { return {}; }
  // The path of the interface that matched but could not be opened (after AccessDenied).
  virtual std::string DeniedPath() const { return {}; }
  // What the system says about that interface and this user (after AccessDenied).
  virtual AccessFacts DeniedAccess() const {
    AccessFacts facts;
    facts.path = DeniedPath();
    return facts;
  }
  // The path of the interface that another updater holds (after Busy).
  virtual std::string BusyPath() const { return {}; }
  // The interface the last OpenDevice opened: path, ids, serial and strings; empty when none did.
  virtual HidInterfaceInfo OpenedInterface() const { return {}; }
};

}  // namespace kelmir
