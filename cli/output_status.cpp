/*
 * Folds lost output into the exit status, so a run that otherwise succeeded fails when any write
 * to stdout or stderr went wrong.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.hpp"
#include "cli/environment.hpp"

namespace kelmir::cli {

int StatusAfterOutput(int status, int writeError) {
  // errno is cleared so that a failed flush records its own error; an earlier writeError is kept
  // in preference.
  errno = 0;
  if (std::fflush(stdout) != 0 && writeError == 0) writeError = errno;
  if (writeError == 0 && std::ferror(stdout) == 0 && std::ferror(stderr) == 0) return status;
  std::fprintf(stderr, "kelmir-cli: output lost: %s\n",
               writeError != 0 ? std::strerror(writeError) : "write error");
  return status == kExitOk ? kExitFailure : status;
}

}  // namespace kelmir::cli
