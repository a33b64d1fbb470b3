#pragma once
// Lines that reach systemd's journal through a service's standard output or error keep their
// priority when they start with "<N>" (sd-daemon's prefixes). Only a stream the service manager
// connected to the journal gets them: a terminal, a file or a pipe sees the lines as they are.

#include <cstdio>
#include <string>

namespace kelmir {

enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Whether this stream is the journal stream systemd handed the process (JOURNAL_STREAM names its
// device and inode).
[[nodiscard]] bool ConnectedToJournal(std::FILE* stream);

// "<3>" and so on.
std::string JournalPrefix(Priority priority);

}  // namespace kelmir
