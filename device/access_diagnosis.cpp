/*
 * Turns the facts about a refused node into a case and one paragraph. The case is chosen first,
 * then the access-denied sentence is joined with the advice for that case.
 */
#include "device/access_diagnosis.hpp"

#include "common/catalog.hpp"
#include "common/format_wide.hpp"
#include "common/text.hpp"

namespace kelmir {
namespace {

AccessCase WhichCase(const AccessFacts& facts) {
  // Checks run in order: no group and no seat tag is RuleMissing; a group this process lacks is
  // NotInGroup; a seat tag without a group, or a held group, is Unexplained.
  if (facts.group.empty() && !facts.seatAccess) return AccessCase::RuleMissing;
  if (!facts.group.empty() && !facts.sessionInGroup) return AccessCase::NotInGroup;
  return AccessCase::Unexplained;
}

std::wstring Advice(AccessCase which, const AccessFacts& facts, const std::wstring& user) {
  switch (which) {
    case AccessCase::RuleMissing:
      return Tr(Text::AccessRuleMissing);
    case AccessCase::NotInGroup:
      // The database already lists the user, so only a new login is needed.
      if (facts.accountInGroup) return FormatWide(Tr(Text::AccessLogInAgain), user.c_str());
      return FormatWide(Tr(Text::AccessJoinGroup), user.c_str(),
                        EscapeControls(Utf8ToWide(facts.group)).c_str());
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
  // An empty login name is shown as the literal USER.
  const std::wstring user = EscapeControls(Utf8ToWide(facts.user.empty() ? "USER" : facts.user));
  out.text = Paragraph({FormatWide(Tr(Text::AccessDenied), path.c_str()),
                        Advice(out.which, facts, user)});
  return out;
}

}  // namespace kelmir
