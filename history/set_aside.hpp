#pragma once
// A history that can't be mended is moved out of the way with its companions (-journal, -wal,
// -shm), under a name that says when: PATH.damaged-20261213T213425.123Z. What can still be read
// there stays readable (`kelmir-cli history --file`), and a new history starts at PATH.

#include <optional>
#include <string>

namespace kelmir {

// The name the database was moved to; nothing, with the reason in `error`, when it could not be
// moved (what was moved is moved back).
[[nodiscard]] std::optional<std::string> SetAside(const std::string& path, std::string& error);

// Removes a file. False with the reason in `error`.
[[nodiscard]] bool RemoveFile(const std::string& path, std::string& error);

// Renames a file, never onto one that exists. False with the reason in `error`.
[[nodiscard]] bool RenameFile(const std::string& from, const std::string& to, std::string& error);

}  // namespace kelmir
