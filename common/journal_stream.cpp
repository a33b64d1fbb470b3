#include "common/journal_stream.hpp"

#include <cstdlib>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kelmir {

bool ConnectedToJournal(std::FILE* stream) {
#ifdef _WIN32
  (void)stream;
  return false;
#else
  const char* value = std::getenv("JOURNAL_STREAM");
  if (value == nullptr || stream == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (std::sscanf(value, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  if (fstat(fileno(stream), &status) != 0) return false;
  // A stream redirected elsewhere by a child's shell is no longer the journal's.
  return status.st_dev == device && status.st_ino == inode;
#endif
}

std::string JournalPrefix(Priority priority) {
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

}  // namespace kelmir
