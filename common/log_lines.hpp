#pragma once
// A paragraph as event-log lines: the log shows one line of a fixed width, so a paragraph is
// cut into lines that fit, each sentence on a line of its own, and nothing is lost.

#include <string>
#include <vector>

namespace kelmir {

// Columns of a log line; a character of an East Asian script takes two.
inline constexpr int kLogColumns = 90;

// The lines of `paragraph`, at most `columns` wide each where a break allows: a new line after
// each sentence, between words, or between two wide characters.
std::vector<std::wstring> LogLines(const std::wstring& paragraph, int columns = kLogColumns);

}  // namespace kelmir
