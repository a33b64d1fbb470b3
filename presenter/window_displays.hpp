#pragma once
// What the window's displays show: the elapsed time and the bar of a running update, and the
// log's lines as a saved file holds them.

#include <cstdint>
#include <string>

#include "common/sink.hpp"

namespace kelmir {

// The bar's range is 0 to this: the progress in per mille.
inline constexpr int kProgressBarMax = 1000;
// The elapsed-time timer's period.
inline constexpr int kElapsedTimerPeriodMs = 100;

// A local time as the log keeps it for each line.
struct LineTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// One line of a saved log: "yyyy-MM-dd HH:mm:ss.zzz line".
std::wstring SavedLogLine(const LineTime& at, const std::wstring& line);

// "MM:SS.mmm" of now - startTick, taken in unsigned 32-bit arithmetic so that a wrap of the
// tick counter during an update does not disturb it. Minutes have no upper bound.
std::wstring FormatElapsed(std::uint32_t now, std::uint32_t startTick);

// The bar's position for this progress, within its range (a bar ignores a value outside it).
int ProgressBarPosition(const Progress& progress);

}  // namespace kelmir
