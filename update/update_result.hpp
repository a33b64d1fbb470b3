#pragma once
// How one update attempt ended, as every front end and the history see it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/tick_clock.hpp"
#include "device/protocol.hpp"

namespace kelmir {

enum class UpdateOutcome { None, Running, Failed, Succeeded };

// The lines of an update stopped on request: before the erase, and after it.
inline constexpr const wchar_t* kInterruptedBeforeErase =
    L"Interrupted: nothing was written to the device";
inline constexpr const wchar_t* kInterruptedAfterErase =
    L"Update interrupted: the device stays in upgrade mode; run the update again to complete it";

struct UpdateResult {
  UpdateOutcome outcome = UpdateOutcome::None;
  std::wstring failure;  // the line that ended a failed attempt
  int failureNumber = 0;
  FailureCause cause = FailureCause::None;     // why its last transaction failed
  std::optional<std::wstring> versionsBefore;  // from a Connect made for this attempt
  std::optional<std::wstring> versionsAfter;   // from the version read-back
  std::optional<std::wstring> versionsImage;   // the image's own, what a success leaves
  std::string reason;  // why the write or read failed that ended it, as the system said it
  bool interrupted = false;                    // stopped on request before its end
  bool skipped = false;  // succeeded without a write: the device was at the image's versions
  std::uint32_t elapsedMs = 0;                 // endedAt - startedAt
  std::chrono::system_clock::time_point startedAt{};
  std::chrono::system_clock::time_point endedAt{};
};

// Ends `result` now: its end time and its duration, both from the one clock.
void StampEnd(UpdateResult& result);

}  // namespace kelmir
