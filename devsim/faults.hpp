#pragma once
// Faults injected into the simulated device's answers, chosen per reception of a command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/protocol.hpp"

namespace kelmir::devsim {

enum class FaultAction {
  Refuse,   // the refused code; the report has no effect
  Silent,   // no reply and no effect
  Garbage,  // processed, but the reply carries a wrong signature
  Nonzero,  // processed, but the reply is the accepted code with byte 4 set to 0x01
  Late,     // processed, the reply comes after the late delay
  Unplug,   // the device disappears; the report has no effect
  Vanish,   // the write completes, then the device disappears before it answers
  Twice,    // processed, and the reply is sent two times
  Leave,    // processed and answered, then the device disappears, as one restarting does
};

struct Fault {
  Command command = Command::Start;
  FaultAction action = FaultAction::Refuse;
  std::uint32_t from = 1;                  // first reception it applies to, counted from 1
  std::optional<std::uint32_t> count;      // receptions it lasts; none: all from `from` on
};

// Parses "COMMAND:ACTION[:FROM[:COUNT]]", e.g. "data:silent:5:2".
// Gives the fault, or the reason it can't be read in `error`.
std::optional<Fault> ParseFault(std::string_view text, std::string& error);

// A fault of one device of a run, or of every device.
struct ScopedFault {
  std::optional<std::uint32_t> device;  // counted from 1; none: every device
  Fault fault;
};

// Parses "[DEVICE/]COMMAND:ACTION[:FROM[:COUNT]]", e.g. "2/data:unplug:100".
std::optional<ScopedFault> ParseScopedFault(std::string_view text, std::string& error);

// The faults that apply to device `device`, in the order given.
std::vector<Fault> FaultsOfDevice(const std::vector<ScopedFault>& faults, std::uint32_t device);

// Counts receptions per command and tells which fault, if any, applies to each.
class FaultPlan {
 public:
  FaultPlan() = default;
  explicit FaultPlan(std::vector<Fault> faults) : faults_(std::move(faults)) {}
  // Counts one reception of `command`; the first given fault that covers it wins.
  std::optional<FaultAction> Receive(Command command);

 private:
  std::vector<Fault> faults_;
  std::uint32_t received_[4] = {};
};

}  // namespace kelmir::devsim
