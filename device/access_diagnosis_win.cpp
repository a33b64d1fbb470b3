// Windows has no udev rule nor device group: a present interface that refuses to open is held
// exclusively by another program, or kept from this user by the system.
#include "device/access_diagnosis.hpp"

#include "common/text.hpp"

namespace kelmir {

AccessDiagnosis DiagnoseAccess(const AccessFacts& facts) {
  AccessDiagnosis out;
  out.which = AccessCase::Unexplained;
  const std::wstring path = EscapeControls(Utf8ToWide(facts.path));
  out.text = FormatWide(L"The device %s is present, but this user may not open it. Another "
                        L"program may be holding it: close any other program that uses the "
                        L"device, then unplug and replug it.",
                        path.c_str());
  return out;
}

}  // namespace kelmir
