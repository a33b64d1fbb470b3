#pragma once
// The elapsed-time display of a running update.

#include <cstdint>
#include <string>

namespace kelmir {

// "MM:SS.mmm" of now - startTick, taken in unsigned 32-bit arithmetic so that a wrap of the
// tick counter during an update does not disturb it. Minutes have no upper bound.
std::wstring FormatElapsed(std::uint32_t now, std::uint32_t startTick);

}  // namespace kelmir
