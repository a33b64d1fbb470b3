#pragma once
// The event log's list box: lines appended at the end and selected, and what its context menu
// offers (Copy, Copy all, Save log as…), Copy also on Ctrl+C.

#include <windows.h>

#include <string>
#include <vector>

namespace kelmir {

// Ctrl+C and Ctrl+Insert in the list copy the selected line.
void HandleCopyKeys(HWND list);
// Appends the line at the end with its local time, and selects it.
void AppendLine(HWND list, const std::wstring& line);
std::vector<std::wstring> Lines(HWND list);
// The selected line, or every line, on the clipboard as text.
void CopyCurrentLine(HWND list);
void CopyAllLines(HWND list);
// Asks where, then writes the lines as UTF-8, one per line, each after the local time it was
// appended at, as the Qt window saves them. The box's text when that failed,
// empty otherwise (also when the operator cancelled).
std::wstring SaveLogAs(HWND owner, HWND list);

}  // namespace kelmir
