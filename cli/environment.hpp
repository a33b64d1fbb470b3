#pragma once
// What kelmir-cli sets up before it runs a command, and what it checks after.

namespace kelmir::cli {

// hidapi converts device strings with the C library's character set, and the tool writes UTF-8
// under any locale: the character set is the environment's when that is UTF-8, C.UTF-8 otherwise.
// Every other category stays "C", so numbers and texts read the same under any locale.
void UseCharacterSetOfEnvironment();

// A closed pipe must not end the process in the middle of an update: writes fail with EPIPE.
void IgnoreBrokenPipes();

// The exit status once everything is written: output that could not be written (writeError, an
// errno kept by a sink, or an error left on a standard stream) fails a run that otherwise
// succeeded, with one line on standard error.
int StatusAfterOutput(int status, int writeError);

}  // namespace kelmir::cli
