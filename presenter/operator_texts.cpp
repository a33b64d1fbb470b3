#include "presenter/operator_texts.hpp"

#include "common/text.hpp"

namespace kelmir {

std::wstring NotOpenedReason(OpenResult opened, const std::string& path) {
  const std::wstring shown = EscapeControls(Utf8ToWide(path));
  if (opened == OpenResult::AccessDenied) {
    return FormatWide(L"The device %s is present, but this user may not open it. The udev "
                      L"rule 70-kelmir.rules, installed by the kelmir package, gives access; "
                      L"once it is installed, unplug and replug the device.",
                      shown.c_str());
  }
  if (opened == OpenResult::Busy) {
    return FormatWide(
        L"The device %s is in use by another updater: let it finish, then connect again",
        shown.c_str());
  }
  return {};
}

std::wstring NotOpenedBox(OpenResult opened, const std::string& path) {
  const std::wstring line = L"Can't find device, Please connect device!";
  if (opened != OpenResult::AccessDenied) return line;
  return line + L"\n\n" + NotOpenedReason(opened, path);
}

}  // namespace kelmir
