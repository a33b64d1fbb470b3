#pragma once
// The lines this updater adds to its fixed ones, held once for every window and the CLI.

#include <string>

#include "device/report_channel.hpp"

namespace kelmir {

// A close refused while an update runs, said once per update.
inline constexpr const wchar_t* kCloseAfterUpdate =
    L"The window can be closed once the update has ended";
// A close refused while Connect runs, said once per Connect.
inline constexpr const wchar_t* kCloseAfterConnect =
    L"The window can be closed once Connect has ended";
// The lines of an update stopped on request: before the erase, and after it.
inline constexpr const wchar_t* kInterruptedBeforeErase =
    L"Interrupted: nothing was written to the device";
inline constexpr const wchar_t* kInterruptedAfterErase =
    L"Update interrupted: the device stays in upgrade mode; run the update again to complete it";
// After a successful Connect: the loaded image would be written, but it failed verification.
inline constexpr const wchar_t* kUpdateDisabledVerifyFailed =
    L"Update stays disabled because the image failed verification";

// What the operator can do when a matching device did not open, about the interface at `path`;
// empty when nothing is known (no device found at all). A refused device is diagnosed from
// `denied` (the channel's DeniedAccess()): which of the udev rule, the group or a replug is missing.
std::wstring NotOpenedReason(OpenResult opened, const std::string& path,
                             const AccessFacts& denied = {});

// The box of a Connect that opened no device: the fixed line, then for a device this user
// may not open the reason as a second paragraph.
std::wstring NotOpenedBox(OpenResult opened, const std::string& path,
                          const AccessFacts& denied = {});

}  // namespace kelmir
