#pragma once
// The system's file-open dialog for an image.

#include <windows.h>

#include <string>

namespace kelmir {

// Asks for an image (filter "*.bin"), starting in folder when it is not empty. The path chosen,
// or empty when the operator cancelled. A typed name of a file that does not exist is returned
// too: loading it then fails as the operator is told.
std::wstring AskImagePath(HWND owner, const std::wstring& folder);

}  // namespace kelmir
