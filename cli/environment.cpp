#include "cli/environment.hpp"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/commands.hpp"

namespace kelmir::cli {

void UseCharacterSetOfEnvironment() {
  if (std::setlocale(LC_CTYPE, "") == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

int StatusAfterOutput(int status, int writeError) {
  errno = 0;
  if (std::fflush(stdout) != 0 && writeError == 0) writeError = errno;
  if (writeError == 0 && std::ferror(stdout) == 0 && std::ferror(stderr) == 0) return status;
  std::fprintf(stderr, "kelmir-cli: output lost: %s\n",
               writeError != 0 ? std::strerror(writeError) : "write error");
  return status == kExitOk ? kExitFailure : status;
}

}  // namespace kelmir::cli
