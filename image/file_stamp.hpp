#pragma once
// What tells that a file was changed or replaced: its identity on its volume, its size and its
// last write time. Two stamps that differ mean the file may hold other bytes.

#include <cstdint>
#include <string>

namespace kelmir {

struct FileStamp {
  bool present = false;  // false: the file could not be looked at (missing, no permission)
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::int64_t size = 0;
  std::int64_t writtenNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (its bytes, as given), following symbolic links.
FileStamp StampOf(const std::string& path);

}  // namespace kelmir
