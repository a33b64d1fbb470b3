// A device that refuses to open on Windows: the line names it and the likely cause, and speaks of
// nothing Windows lacks (udev rules, groups, sudo).
#include "device/access_diagnosis.hpp"

#include <gtest/gtest.h>

#include "presenter/operator_texts.hpp"

namespace kelmir {
namespace {

TEST(WindowsAccessDiagnosis, NamesTheDeviceAndAnotherProgram) {
  const std::string path = R"(\\?\hid#vid_1209&pid_0001#1&sim)";
  const std::wstring line = NotOpenedReason(OpenResult::AccessDenied, path);
  EXPECT_EQ(line,
            L"The device \\\\\\\\?\\\\hid#vid_1209&pid_0001#1&sim is present, but this user may not "
            L"open it. Another program may be holding it: close any other program that uses the "
            L"device, then unplug and replug it.");
  for (const wchar_t* word : {L"udev", L"plugdev", L"sudo", L"usermod", L"log out"}) {
    EXPECT_EQ(line.find(word), std::wstring::npos) << word;
  }
  EXPECT_NE(NotOpenedBox(OpenResult::AccessDenied, path).find(line), std::wstring::npos);
}

}  // namespace
}  // namespace kelmir
