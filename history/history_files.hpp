#pragma once
// The files SQLite opens for a database: the database and its -journal, -wal and -shm
// companions. SQLite opens them with a blocking open(), so a FIFO under one of those names would
// hang the program for good (signals included) after the device was written.

#include <string>

namespace kelmir {

// Empty when the database and each companion is a regular file or absent; otherwise which one
// is not, and what it is ("PATH-journal is a FIFO, not a regular file"). Symbolic links are
// followed, as SQLite follows them.
std::string WhyNotRegularFiles(const std::string& databasePath);

}  // namespace kelmir
