/*
 * Checks the database name and each SQLite companion name in turn, stopping at the first one that
 * exists and is not a regular file. A name the system cannot inspect is reported with the system's
 * reason.
 */
#include "history/history_files.hpp"

#include "history/file_kind.hpp"

namespace kelmir {
namespace {

// Missing and Regular never reach here; Other, and any kind not listed, reads "something else".
const char* Kind(FileKind kind) {
  switch (kind) {
    case FileKind::Fifo:
      return "a FIFO";
    case FileKind::Folder:
      return "a folder";
    case FileKind::Socket:
      return "a socket";
    case FileKind::Device:
      return "a device";
    default:
      return "something else";
  }
}

// Empty for a regular file or a name that does not exist.
std::string WhyNotRegular(const std::string& path) {
  const FileLook look = LookAt(path);
  if (look.kind == FileKind::Missing || look.kind == FileKind::Regular) return {};
  if (look.kind == FileKind::Unknown) return path + ": " + look.error;
  return path + " is " + Kind(look.kind) + ", not a regular file";
}

}  // namespace

std::string WhyNotRegularFiles(const std::string& databasePath) {
  // The empty suffix checks the database itself first. For example, "/x/h.sqlite3-wal" as a folder
  // gives "/x/h.sqlite3-wal is a folder, not a regular file".
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::string why = WhyNotRegular(databasePath + suffix);
    if (!why.empty()) return why;
  }
  return {};
}

}  // namespace kelmir
