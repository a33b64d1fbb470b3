// Windows has no udev rule nor device group: a present interface that refuses to open is held
// exclusively by another program, or kept from this user by the system.
#include "device/access_diagnosis.hpp"

#include "common/catalog.hpp"
#include "common/format_wide.hpp"
#include "common/text.hpp"

namespace kelmir {

AccessDiagnosis DiagnoseAccess(const AccessFacts& facts) {
  AccessDiagnosis out;
  out.which = AccessCase::Unexplained;
  const std::wstring path = EscapeControls(Utf8ToWide(facts.path));
  out.text = Paragraph(
      {FormatWide(Tr(Text::AccessDenied), path.c_str()), Tr(Text::AccessOtherProgram)});
  return out;
}

}  // namespace kelmir
