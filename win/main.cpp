// kelmir.exe: the updater's window for Windows.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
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

// COM on the window's thread: the accessibility annotations and the shell's file dialogs use it.
class ComApartment {
 public:
  ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (ok_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool ok_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  const ComApartment com;
  kelmir::KelmirDialog dialog(instance, Arguments());
  dialog.Run();
  return 0;
}
