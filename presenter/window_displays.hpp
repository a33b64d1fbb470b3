#pragma once
// What the window's two displays of a running update show: the elapsed time and the bar.

#include <cstdint>
#include <string>

#include "common/sink.hpp"

namespace kelmir {

// The bar's range is 0 to this: the progress in per mille.
inline constexpr int kProgressBarMax = 1000;

// "MM:SS.mmm" of now - startTick, taken in unsigned 32-bit arithmetic so that a wrap of the
// tick counter during an update does not disturb it. Minutes have no upper bound.
std::wstring FormatElapsed(std::uint32_t now, std::uint32_t startTick);

// The bar's position for this progress, within its range (a bar ignores a value outside it).
int ProgressBarPosition(const Progress& progress);

}  // namespace kelmir
