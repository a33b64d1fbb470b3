#pragma once
// UTC times as the history writes them, and the dates an operator may ask for.

#include <chrono>
#include <optional>
#include <string>

namespace kelmir {

// "2026-12-13T21:34:25.123Z".
std::string FormatUtc(std::chrono::system_clock::time_point time);

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" (a space may stand for the T, a Z may
// end it), read as UTC, in the form FormatUtc writes; nothing for anything else.
std::optional<std::string> ParseUtcDate(const std::string& text);

}  // namespace kelmir
