#pragma once
// What kelmir-cli sets up before it runs a command, and what it checks after.

#include <string>
#include <vector>

namespace kelmir::cli {

// The arguments after the program's name, in UTF-8. Windows: read from the wide command line,
// so that a name outside the console's code page arrives whole.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The tool writes UTF-8 under any locale. Linux: hidapi converts device strings with the C
// library's character set, which is the environment's when that is UTF-8, C.UTF-8 otherwise;
// every other category stays "C", so numbers and texts read the same under any locale. Windows:
// the console shows the output as UTF-8 (its code page is put back as the program ends).
void UseCharacterSetOfEnvironment();

// A closed pipe must not end the process in the middle of an update: writes fail with EPIPE.
// (Windows has no such signal: the writes fail.)
void IgnoreBrokenPipes();

// The exit status once everything is written: output that could not be written (writeError, an
// errno kept by a sink, or an error left on a standard stream) fails a run that otherwise
// succeeded, with one line on standard error.
int StatusAfterOutput(int status, int writeError);

}  // namespace kelmir::cli
