#pragma once
// What screen readers read of the controls whose template gives them no name (the path field,
// the log, the bar and the elapsed time), and every control's description, in the UI language.
// Set by dynamic annotation, so the template stays as it is.

#include <windows.h>

namespace kelmir {

// Needs COM on the calling thread. False when the system refused an annotation.
[[nodiscard]] bool AnnotateControls(HWND dialog);

}  // namespace kelmir
