#pragma once
// Whether kelmir-cli draws its progress line: it moves the cursor with escape sequences, which
// only a terminal that names itself understands.

namespace kelmir::cli {

// term: the TERM variable, nullptr when unset.
bool DrawsProgressLine(bool errorIsTerminal, const char* term, bool noProgress);

}  // namespace kelmir::cli
