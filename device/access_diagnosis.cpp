#include "device/access_diagnosis.hpp"

#include "common/catalog.hpp"
#include "common/format_wide.hpp"
#include "common/text.hpp"

namespace kelmir {
namespace {

AccessCase WhichCase(const AccessFacts& facts) {
  if (!facts.ruleInstalled) return AccessCase::RuleMissing;
  if (!facts.sessionInGroup) return AccessCase::NotInGroup;
  if (!facts.nodeInGroup) return AccessCase::PluggedBeforeRule;
  return AccessCase::Unexplained;
}

// A node that predates the rule stays root's until the device is plugged in again.
std::wstring Replug(const AccessFacts& facts) {
  return facts.nodeInGroup ? L"" : Tr(Text::AccessReplugToo);
}

std::wstring Advice(AccessCase which, const AccessFacts& facts, const std::wstring& user) {
  switch (which) {
    case AccessCase::RuleMissing:
      return Tr(Text::AccessRuleMissing);
    case AccessCase::NotInGroup:
      return Paragraph({FormatWide(Tr(facts.accountInGroup ? Text::AccessLogInAgain
                                                            : Text::AccessJoinGroup),
                                   user.c_str()),
                        Replug(facts)});
    case AccessCase::PluggedBeforeRule:
      return Tr(Text::AccessReplug);
    case AccessCase::Unexplained:
      break;
  }
  return Tr(Text::AccessUnexplained);
}

}  // namespace

AccessDiagnosis DiagnoseAccess(const AccessFacts& facts) {
  AccessDiagnosis out;
  out.which = WhichCase(facts);
  const std::wstring path = EscapeControls(Utf8ToWide(facts.path));
  const std::wstring user = EscapeControls(Utf8ToWide(facts.user.empty() ? "USER" : facts.user));
  out.text = Paragraph({FormatWide(Tr(Text::AccessDenied), path.c_str()),
                        Advice(out.which, facts, user)});
  return out;
}

}  // namespace kelmir
