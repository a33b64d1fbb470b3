#pragma once
// The system's own text for a Windows error code (Windows only).

#include <string>

namespace kelmir {

// "The system cannot find the file specified (error 2)", in UTF-8, without a trailing line end.
std::string WindowsErrorText(unsigned long code);

}  // namespace kelmir
