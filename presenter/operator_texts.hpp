#pragma once
// The lines this updater adds to its fixed ones about a device that did not open, and those of
// an interrupted update, held once for every window and the CLI. The other added texts are in the
// catalog (common/catalog.hpp).

#include <string>

#include "common/sink.hpp"
#include "device/report_channel.hpp"

namespace kelmir {

// The lines of an update stopped on request: before the erase, and after it.
inline constexpr const wchar_t* kInterruptedBeforeErase =
    L"Interrupted: nothing was written to the device";
inline constexpr const wchar_t* kInterruptedAfterErase =
    L"Update interrupted: the device stays in upgrade mode; run the update again to complete it";

// What happened and the one action that fixes it when a matching device did not open, about the
// interface at `path`; empty when nothing is known (no device found at all). A refused device is
// diagnosed from `denied` (the channel's DeniedAccess()).
std::wstring NotOpenedReason(OpenResult opened, const std::string& path,
                             const AccessFacts& denied = {});

// The box of a Connect that opened no device: the fixed line, then the reason, if any, as a
// second paragraph.
Notice NotOpenedNotice(OpenResult opened, const std::string& path,
                       const AccessFacts& denied = {});

}  // namespace kelmir
