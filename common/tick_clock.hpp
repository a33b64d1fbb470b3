#pragma once
// The one clock of elapsed times shown to the operator.

#include <cstdint>

namespace kelmir {

// Milliseconds of a monotonic clock, wrapping like a 32-bit tick counter.
std::uint32_t TickCount();

}  // namespace kelmir
