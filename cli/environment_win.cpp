#include "cli/environment.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>

#include "common/text.hpp"

namespace kelmir::cli {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** p) const { LocalFree(p); }
};

UINT consoleCodePage = 0;

void RestoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePage); }

}  // namespace

// argv holds the arguments in the ANSI code page, where a character outside it is lost.
std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i) args.push_back(WideToUtf8(wide.get()[i]));
  return args;
}

void UseCharacterSetOfEnvironment() {
  consoleCodePage = GetConsoleOutputCP();
  // No console (output to a file or a pipe): the bytes go out as they are, UTF-8.
  if (consoleCodePage == 0 || consoleCodePage == CP_UTF8) return;
  if (SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
}

void IgnoreBrokenPipes() {}

}  // namespace kelmir::cli
