#include "history/history_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kelmir {
namespace {

const char* Kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
#ifdef S_ISSOCK  // Windows has no sockets in its file system
  if (S_ISSOCK(mode)) return "a socket";
#endif
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

// Empty for a regular file or a name that does not exist.
std::string WhyNotRegular(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return path + ": " + std::strerror(errno);
  }
  if (S_ISREG(info.st_mode)) return {};
  return path + " is " + Kind(info.st_mode) + ", not a regular file";
}

}  // namespace

std::string WhyNotRegularFiles(const std::string& databasePath) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::string why = WhyNotRegular(databasePath + suffix);
    if (!why.empty()) return why;
  }
  return {};
}

}  // namespace kelmir
