#include "presenter/operator_texts.hpp"

#include "common/text.hpp"

namespace kelmir {

std::wstring NotOpenedReason(OpenResult opened, const std::string& path,
                             const AccessFacts& denied) {
  const std::wstring shown = EscapeControls(Utf8ToWide(path));
  if (opened == OpenResult::AccessDenied) {
    AccessFacts facts = denied;
    facts.path = path;
    return DiagnoseAccess(facts).text;
  }
  if (opened == OpenResult::Busy) {
    return FormatWide(
        L"The device %s is in use by another updater: let it finish, then connect again",
        shown.c_str());
  }
  return {};
}

std::wstring NotOpenedBox(OpenResult opened, const std::string& path,
                          const AccessFacts& denied) {
  const std::wstring line = L"Can't find device, Please connect device!";
  if (opened != OpenResult::AccessDenied) return line;
  return line + L"\n\n" + NotOpenedReason(opened, path, denied);
}

}  // namespace kelmir
