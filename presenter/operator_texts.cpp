/*
 * Turns a failed device open into operator text: an access refusal gets a diagnosis, and a busy
 * device gets a fixed line.
 */
#include "presenter/operator_texts.hpp"

#include "common/catalog.hpp"

namespace kelmir {

std::wstring NotOpenedReason(OpenResult opened, const std::string& path,
                             const AccessFacts& denied) {
  if (opened == OpenResult::AccessDenied) {
    // A copy, so the caller's facts stay as given while the path is filled in.
    AccessFacts facts = denied;
    facts.path = path;
    return DiagnoseAccess(facts).text;
  }
  if (opened == OpenResult::Busy) return Tr(Text::DeviceInUse);
  return {};
}

Notice NotOpenedNotice(OpenResult opened, const std::string& path, const AccessFacts& denied) {
  return {L"Can't find device, Please connect device!", NotOpenedReason(opened, path, denied),
          MessageIcon::Warning};
}

}  // namespace kelmir
