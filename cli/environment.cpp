/*
 * Sets up the POSIX process: arguments without the program name, a UTF-8 character type, and
 * SIGPIPE ignored.
 */
#include "cli/environment.hpp"

#include <langinfo.h>

#include <clocale>
#include <csignal>
#include <cstring>

namespace kelmir::cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

void UseCharacterSetOfEnvironment() {
  // Only LC_CTYPE changes; the fallback covers an invalid locale and a non-UTF-8 one.
  if (std::setlocale(LC_CTYPE, "") == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kelmir::cli
