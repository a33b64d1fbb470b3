/*
 * Reads fault specifications from text and decides, for each reception of a command, which fault
 * acts. ParseScopedFault strips an optional device number and hands the rest to ParseFault.
 * FaultsOfDevice keeps, in order, the faults of one device together with those of every device. A
 * FaultPlan built from them counts each command's receptions and applies the first fault whose
 * window covers the count.
 */
#include "devsim/faults.hpp"

#include <charconv>

namespace kelmir::devsim {
namespace {

struct Named {
  std::string_view name;
  int value;
};

constexpr Named kCommands[] = {{"start", static_cast<int>(Command::Start)},
                               {"erase", static_cast<int>(Command::Erase)},
                               {"data", static_cast<int>(Command::Data)},
                               {"end", static_cast<int>(Command::End)}};
constexpr Named kActions[] = {{"refuse", static_cast<int>(FaultAction::Refuse)},
                              {"silent", static_cast<int>(FaultAction::Silent)},
                              {"garbage", static_cast<int>(FaultAction::Garbage)},
                              {"nonzero", static_cast<int>(FaultAction::Nonzero)},
                              {"late", static_cast<int>(FaultAction::Late)},
                              {"unplug", static_cast<int>(FaultAction::Unplug)},
                              {"vanish", static_cast<int>(FaultAction::Vanish)},
                              {"twice", static_cast<int>(FaultAction::Twice)},
                              {"leave", static_cast<int>(FaultAction::Leave)}};

template <std::size_t N>
std::optional<int> Lookup(const Named (&table)[N], std::string_view name) {
  for (const Named& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

// A positive decimal count with nothing after it.
std::optional<std::uint32_t> ParseCount(std::string_view text) {
  // from_chars takes no sign or leading spaces, and a value past UINT32_MAX fails as out of range.
  // So "+3", " 3", "0" and "4294967296" are all rejected.
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    // When no colon is left, colon - start is huge and substr stops at the end. Empty fields stay:
    // "data::5" gives three fields with an empty middle one, which no table name matches.
    fields.push_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) return fields;
    start = colon + 1;
  }
}

// Requires the command byte to lie from 0xC1 to 0xC4, the four slots of received_.
std::size_t CommandIndex(Command command) {
  return static_cast<std::size_t>(static_cast<std::uint8_t>(command) - 0xC1);
}

}  // namespace

std::optional<Fault> ParseFault(std::string_view text, std::string& error) {
  const std::vector<std::string_view> fields = SplitFields(text);
  if (fields.size() < 2 || fields.size() > 4) {
    error = "expected COMMAND:ACTION[:FROM[:COUNT]]";
    return std::nullopt;
  }
  const auto command = Lookup(kCommands, fields[0]);
  if (!command) {
    error = "unknown command '" + std::string(fields[0]) + "' (start, erase, data or end)";
    return std::nullopt;
  }
  const auto action = Lookup(kActions, fields[1]);
  if (!action) {
    error = "unknown action '" + std::string(fields[1]) +
            "' (refuse, silent, garbage, nonzero, late, unplug, vanish or twice)";
    return std::nullopt;
  }
  // Without FROM and COUNT, a fault acts on every reception from the first on.
  Fault fault{static_cast<Command>(*command), static_cast<FaultAction>(*action), 1, std::nullopt};
  if (fields.size() > 2) {
    const auto from = ParseCount(fields[2]);
    if (!from) {
      error = "FROM must be a whole number from 1 on";
      return std::nullopt;
    }
    fault.from = *from;
  }
  if (fields.size() > 3) {
    fault.count = ParseCount(fields[3]);
    if (!fault.count) {
      error = "COUNT must be a whole number from 1 on";
      return std::nullopt;
    }
  }
  return fault;
}

std::optional<ScopedFault> ParseScopedFault(std::string_view text, std::string& error) {
  ScopedFault scoped;
  // Only the first slash splits: "2/data:unplug:100" gives device 2 and the fault
  // "data:unplug:100".
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    scoped.device = ParseCount(text.substr(0, slash));
    if (!scoped.device) {
      error = "DEVICE must be a device number from 1 on";
      return std::nullopt;
    }
    text.remove_prefix(slash + 1);
  }
  const auto fault = ParseFault(text, error);
  if (!fault) return std::nullopt;
  scoped.fault = *fault;
  return scoped;
}

std::vector<Fault> FaultsOfDevice(const std::vector<ScopedFault>& faults, std::uint32_t device) {
  std::vector<Fault> mine;
  for (const ScopedFault& f : faults) {
    // Order is kept because FaultPlan::Receive lets the first covering fault win.
    if (!f.device || *f.device == device) mine.push_back(f.fault);
  }
  return mine;
}

std::optional<FaultAction> FaultPlan::Receive(Command command) {
  std::uint32_t& received = received_[CommandIndex(command)];
  // The counter saturates instead of wrapping, so it never returns to 0 and starts a fault's
  // window again.
  if (received < UINT32_MAX) ++received;
  for (const Fault& fault : faults_) {
    if (fault.command != command || received < fault.from) continue;
    // The window is [from, from + count). For data:silent:5:2, receptions 5 and 6 are silent; at
    // 7, 7 - 5 = 2 reaches the count. The subtraction cannot wrap, because received >= from was
    // checked above.
    if (fault.count && received - fault.from >= *fault.count) continue;
    return fault.action;
  }
  return std::nullopt;
}

}  // namespace kelmir::devsim
