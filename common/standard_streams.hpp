#pragma once
// Descriptors 0, 1 and 2 are the standard streams. A program started with one of them closed
// would hand that number to the next file it opens (the history, a device lock, the device), and
// its own output would then go there.

namespace kelmir {

// Puts /dev/null, opened for reading only, on each of descriptors 0, 1 and 2 that is closed, so
// that nothing else can take them. Writes to a stream that was closed still fail (EBADF), as
// they did before. Call first thing in main(), before anything opens a file.
void ReserveStandardStreams();

// True when descriptors 0, 1 and 2 are all open: only then can no new descriptor be one of them.
bool StandardStreamsOpen();

}  // namespace kelmir
