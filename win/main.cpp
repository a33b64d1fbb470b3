// kelmir.exe: the updater's window for Windows.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/text.hpp"
#include "win/kelmir_dialog.hpp"

namespace {

// The command line split by the shell's rules, each argument as UTF-8; empty when it can't be.
std::vector<std::string> Arguments() {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (split == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(kelmir::WideToUtf8(split[i]));
  LocalFree(split);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  kelmir::KelmirDialog dialog(instance, Arguments());
  dialog.Run();
  return 0;
}
