/*
 * POSIX version of where the history lives and how its folders are made.
 */
#include "history/history_path.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace kelmir {

std::string DefaultHistoryPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored, falling back to HOME.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/kelmir/history.sqlite3";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.local/state/kelmir/history.sqlite3";
}

bool MakeParentFolders(const std::string& path, std::string& error) {
  // Starting at index 1 skips the root slash. Each prefix ending at a slash is created, and the
  // last component is not. "/a/b/c.db" makes "/a", then "/a/b"; folders that already exist keep
  // their mode.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "mkdir " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace kelmir
