/*
 * Builds the operator texts for a matching device that did not open. NotOpenedReason chooses the
 * wording from the open result, and FoundNotOpenedLine gives a one-line version that names the
 * node. NotOpenedNotice wraps the reason in a warning box, or, when there is no reason, describes
 * what earlier attempts left on the device.
 */
#include "update/operator_texts.hpp"

#include "common/catalog.hpp"
#include "common/format_wide.hpp"
#include "common/text.hpp"

namespace kelmir {

std::wstring NotOpenedReason(OpenResult opened, const std::string& path,
                             const AccessFacts& denied, const std::wstring& program) {
  if (opened == OpenResult::AccessDenied) {
    // A copy, so the diagnosis gets this interface's path without changing the caller's facts.
    AccessFacts facts = denied;
    facts.path = path;
    return DiagnoseAccess(facts).text;
  }
  if (opened == OpenResult::Busy) {
    // The program name and the path are escaped of control characters before they go into the
    // catalog's format text.
    return FormatWide(Tr(Text::DeviceInUse), EscapeControls(program).c_str(),
                      EscapeControls(Utf8ToWide(path)).c_str());
  }
  return {};
}

std::wstring FoundNotOpenedLine(OpenResult opened, const std::string& path) {
  const std::wstring node = EscapeControls(Utf8ToWide(path));
  if (opened == OpenResult::Busy) return FormatWide(Tr(Text::FoundInUse), node.c_str());
  if (opened == OpenResult::AccessDenied) {
    return FormatWide(Tr(Text::FoundNoPermission), node.c_str());
  }
  return {};
}

Notice NotOpenedNotice(OpenResult opened, const std::string& path, const AccessFacts& denied,
                       KnownDevice known, const std::wstring& program) {
  std::wstring advice = NotOpenedReason(opened, path, denied, program);
  if (advice.empty()) {
    // An empty reason means no device was found. The state sentence is used only if an earlier
    // attempt left the flash incomplete (for example PartlyWritten); otherwise the text says
    // nothing was written.
    const std::wstring state =
        Incomplete(known) ? StateSentence(known) : std::wstring(Tr(Text::StateNothingWritten));
    advice = Paragraph({Tr(Text::CauseAbsent), state, Tr(Text::DoHoldModeKey)});
  }
  return {L"Can't find device, Please connect device!", std::move(advice), MessageIcon::Warning};
}

}  // namespace kelmir
