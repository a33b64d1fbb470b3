/*
 * POSIX renaming and removal, each returning false with a message naming the file and the system's
 * reason.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "history/file_kind.hpp"
#include "history/set_aside.hpp"

namespace kelmir {

bool RenameFile(const std::string& from, const std::string& to, std::string& error) {
  // std::rename replaces an existing target on POSIX, so any kind but Missing refuses here,
  // including Unknown.
  if (LookAt(to).kind != FileKind::Missing) {
    error = "rename " + from + ": " + to + " exists";
    return false;
  }
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = "rename " + from + ": " + std::strerror(errno);
  return false;
}

bool RemoveFile(const std::string& path, std::string& error) {
  if (std::remove(path.c_str()) == 0) return true;
  error = "remove " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace kelmir
