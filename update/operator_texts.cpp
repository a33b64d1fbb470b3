#include "update/operator_texts.hpp"

#include "common/catalog.hpp"

namespace kelmir {

std::wstring NotOpenedReason(OpenResult opened, const std::string& path,
                             const AccessFacts& denied) {
  if (opened == OpenResult::AccessDenied) {
    AccessFacts facts = denied;
    facts.path = path;
    return DiagnoseAccess(facts).text;
  }
  if (opened == OpenResult::Busy) return Tr(Text::DeviceInUse);
  return {};
}

Notice NotOpenedNotice(OpenResult opened, const std::string& path, const AccessFacts& denied,
                       KnownDevice known) {
  std::wstring advice = NotOpenedReason(opened, path, denied);
  if (advice.empty()) {
    const std::wstring state =
        Incomplete(known) ? StateSentence(known) : std::wstring(Tr(Text::StateNothingWritten));
    advice = Paragraph({Tr(Text::CauseAbsent), state, Tr(Text::DoHoldModeKey)});
  }
  return {L"Can't find device, Please connect device!", std::move(advice), MessageIcon::Warning};
}

}  // namespace kelmir
