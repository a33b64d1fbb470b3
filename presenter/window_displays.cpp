/*
 * Formats the elapsed-time and saved-log texts and keeps the progress bar within its range.
 */
#include "presenter/window_displays.hpp"

#include <algorithm>

#include "common/format_wide.hpp"
#include "common/text.hpp"

namespace kelmir {

std::wstring FormatElapsed(std::uint32_t now, std::uint32_t startTick) {
  // The subtraction survives a wrap: now 5 and start 4294967291 give 10 ms; 125432 ms shows as
  // 02:05.432.
  const std::uint32_t elapsed = now - startTick;
  return FormatWide(L"%02d:%02d.%03d", static_cast<int>(elapsed / 60000),
                    static_cast<int>(elapsed / 1000 % 60), static_cast<int>(elapsed % 1000));
}

std::wstring SavedLogLine(const LineTime& at, const std::wstring& line) {
  return FormatWide(L"%04d-%02d-%02d %02d:%02d:%02d.%03d ", at.year, at.month, at.day, at.hour,
                    at.minute, at.second, at.millisecond) +
         line;
}

int ProgressBarPosition(const Progress& progress) {
  // A permille of 1200 shows as 1000, and -5 shows as 0.
  return std::clamp(progress.permille, 0, kProgressBarMax);
}

}  // namespace kelmir
