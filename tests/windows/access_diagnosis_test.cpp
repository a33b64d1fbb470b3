// A device that refuses to open on Windows: the line names it and the likely cause, and speaks of
// nothing Windows lacks (udev rules, groups, sudo).
#include "device/access_diagnosis.hpp"

#include <gtest/gtest.h>

#include "update/operator_texts.hpp"

namespace kelmir {
namespace {

TEST(WindowsAccessDiagnosis, NamesTheDeviceAndAnotherProgram) {
  const std::string path = R"(\\?\hid#vid_1209&pid_0001#1&sim)";
  const std::wstring line = NotOpenedReason(OpenResult::AccessDenied, path);
  EXPECT_EQ(line,
            L"The updater can't use the device \\\\?\\hid#vid_1209&pid_0001#1&sim: this user has "
            L"no permission to open it. Another program may be holding it: close any other program "
            L"that uses the device, then unplug it, plug it in again and try again.");
  for (const wchar_t* word : {L"udev", L"plugdev", L"sudo", L"usermod", L"log out"}) {
    EXPECT_EQ(line.find(word), std::wstring::npos) << word;
  }
  EXPECT_EQ(NotOpenedNotice(OpenResult::AccessDenied, path).advice, line);
}

}  // namespace
}  // namespace kelmir
