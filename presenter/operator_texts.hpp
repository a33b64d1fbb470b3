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
// After a successful Connect: the loaded image would be written, but it failed verification.
inline constexpr const wchar_t* kUpdateDisabledVerifyFailed =
    L"Update stays disabled because the image failed verification";

// What the operator can do when a matching device did not open, about the interface at `path`;
// empty when nothing is known (no device found at all).
std::wstring NotOpenedReason(OpenResult opened, const std::string& path);

// The box of a Connect that opened no device: the fixed line, then for a device this user
// may not open the reason as a second paragraph.
std::wstring NotOpenedBox(OpenResult opened, const std::string& path);

}  // namespace kelmir
