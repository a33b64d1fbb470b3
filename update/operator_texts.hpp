#pragma once
// The lines this updater adds to its fixed ones about a device that did not open, held once for
// every window and the CLI. The other added texts are in the catalog (common/catalog.hpp).

#include <string>

#include "common/sink.hpp"
#include "device/report_channel.hpp"
#include "update/known_device.hpp"

namespace kelmir {

// What happened and the one action that fixes it when a matching device did not open, about the
// interface at `path`; empty when nothing is known (no device found at all). A refused device is
// diagnosed from `denied` (the channel's DeniedAccess()); one in use names `program`, the
// updater as its window's title names it.
std::wstring NotOpenedReason(OpenResult opened, const std::string& path,
                             const AccessFacts& denied = {}, const std::wstring& program = {});

// The line of a device that was found but did not open (in use, or refused), naming its node;
// empty for a device not found.
std::wstring FoundNotOpenedLine(OpenResult opened, const std::string& path);

// The box of a Connect that opened no device: the fixed line, then the reason as a second
// paragraph; with no device found at all, what was written (nothing, or what `known` says an
// earlier update left) and how to start it in upgrade mode.
Notice NotOpenedNotice(OpenResult opened, const std::string& path,
                       const AccessFacts& denied = {}, KnownDevice known = {},
                       const std::wstring& program = {});

}  // namespace kelmir
