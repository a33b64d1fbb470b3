#include "device/access_diagnosis.hpp"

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
const wchar_t* Replug(const AccessFacts& facts) {
  return facts.nodeInGroup ? L"" : L" Unplug and replug the device too.";
}

std::wstring Advice(AccessCase which, const AccessFacts& facts, const std::wstring& user) {
  switch (which) {
    case AccessCase::RuleMissing:
      return L"The udev rule 70-kelmir.rules, installed by the kelmir-cli package, is not "
             L"installed: install it, then unplug and replug the device.";
    case AccessCase::NotInGroup:
      if (facts.accountInGroup) {
        return FormatWide(L"%s was added to the group plugdev after this session began: log "
                          L"out and log in again.%s",
                          user.c_str(), Replug(facts));
      }
      return FormatWide(L"The udev rule gives the device to the group plugdev, and %s is not in "
                        L"it: run \"sudo usermod -aG plugdev %s\", then log out and log in again.%s",
                        user.c_str(), user.c_str(), Replug(facts));
    case AccessCase::PluggedBeforeRule:
      return FormatWide(L"%s is in the group plugdev, but the device was plugged in before the "
                        L"udev rule was installed: unplug and replug the device.",
                        user.c_str());
    case AccessCase::Unexplained:
      break;
  }
  return L"The udev rule is installed and the device belongs to the group plugdev, of which this "
         L"user is a member, yet the system refused: check the node with \"ls -l\".";
}

}  // namespace

AccessDiagnosis DiagnoseAccess(const AccessFacts& facts) {
  AccessDiagnosis out;
  out.which = WhichCase(facts);
  const std::wstring path = EscapeControls(Utf8ToWide(facts.path));
  const std::wstring user = EscapeControls(Utf8ToWide(facts.user.empty() ? "USER" : facts.user));
  out.text = FormatWide(L"The device %s is present, but this user may not open it. ", path.c_str()) +
             Advice(out.which, facts, user);
  return out;
}

}  // namespace kelmir
