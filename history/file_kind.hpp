#pragma once
// What a name in the file system stands for, asked through the system's own API: on Windows the
// wide one, so that a name outside the ANSI code page is found as SQLite finds it.

#include <string>

namespace kelmir {

enum class FileKind { Missing, Regular, Folder, Fifo, Socket, Device, Other, Unknown };

struct FileLook {
  FileKind kind = FileKind::Unknown;
  std::string error;  // why the system could not tell (Unknown); empty otherwise
};

// Symbolic links are followed.
[[nodiscard]] FileLook LookAt(const std::string& path);

}  // namespace kelmir
