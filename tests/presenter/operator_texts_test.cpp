// The texts of a Connect that opened no device, shared by the windows' boxes and the CLI's log.

#include "presenter/operator_texts.hpp"

#include <gtest/gtest.h>

namespace kelmir {
namespace {

TEST(OperatorTexts, NotOpenedBoxAndReasonByCause) {
  struct Case {
    OpenResult opened;
    std::vector<const wchar_t*> reasonParts;  // none: no reason
    bool reasonInBox;
  };
  const std::wstring line = L"Can't find device, Please connect device!";
  for (const Case& c :
       {Case{OpenResult::NotFound, {}, false},
        Case{OpenResult::AccessDenied,
             {L"The device /dev/hidraw3 is present", L"may not open", L"70-kelmir.rules",
              L"replug"},
             true},
        Case{OpenResult::Busy,
             {L"The device /dev/hidraw3 is in use by another updater", L"connect again"},
             false}}) {
    SCOPED_TRACE(static_cast<int>(c.opened));
    const std::wstring reason = NotOpenedReason(c.opened, "/dev/hidraw3");
    EXPECT_EQ(reason.empty(), c.reasonParts.empty());
    for (const wchar_t* part : c.reasonParts) {
      EXPECT_NE(reason.find(part), std::wstring::npos) << part;
    }
    EXPECT_EQ(reason.find(L'\n'), std::wstring::npos) << "one log line";
    EXPECT_EQ(NotOpenedBox(c.opened, "/dev/hidraw3"),
              c.reasonInBox ? line + L"\n\n" + reason : line);
  }
  // A device path can't forge a line or steer a terminal.
  EXPECT_TRUE(NotOpenedReason(OpenResult::Busy, "/dev/x\nraw\x1b")
                  .starts_with(L"The device /dev/x\\nraw\\x1b is in use"));
}

}  // namespace
}  // namespace kelmir
