#pragma once
// Where the update history lives: $XDG_STATE_HOME/kelmir/history.sqlite3, and without that
// variable (or with a relative one) ~/.local/state/kelmir/history.sqlite3.

#include <string>

namespace kelmir {

// Empty when the environment names no home either.
std::string DefaultHistoryPath();

// Creates the folders above path that are missing, each readable by its owner only.
// False with the reason in `error`.
[[nodiscard]] bool MakeParentFolders(const std::string& path, std::string& error);

}  // namespace kelmir
