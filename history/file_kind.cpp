/*
 * POSIX version of LookAt. stat follows symbolic links and its mode picks the kind. A missing name
 * (ENOENT) gives Missing; any other failure gives Unknown with strerror's text.
 */
#include "history/file_kind.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kelmir {

FileLook LookAt(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {FileKind::Missing, {}};
    return {FileKind::Unknown, std::strerror(errno)};
  }
  const mode_t mode = info.st_mode;
  if (S_ISREG(mode)) return {FileKind::Regular, {}};
  if (S_ISDIR(mode)) return {FileKind::Folder, {}};
  if (S_ISFIFO(mode)) return {FileKind::Fifo, {}};
  if (S_ISSOCK(mode)) return {FileKind::Socket, {}};
  // Character and block devices both count as Device.
  if (S_ISCHR(mode) || S_ISBLK(mode)) return {FileKind::Device, {}};
  return {FileKind::Other, {}};
}

}  // namespace kelmir
