/*
 * Builds the stamp from stat, joining the modification time's seconds and nanoseconds into one
 * nanosecond count; a failed stat returns a stamp that is not present.
 */
#include "image/file_stamp.hpp"

#include <sys/stat.h>

namespace kelmir {

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace kelmir
