// The texts of a Connect that opened no device, shared by the windows' boxes and the CLI's log.

#include "update/operator_texts.hpp"

#include <gtest/gtest.h>

#include "common/catalog.hpp"

namespace kelmir {
namespace {

TEST(OperatorTexts, NotOpenedKeepsItsLineFirstAndSaysWhatToDo) {
  struct Case {
    OpenResult opened;
    std::vector<std::wstring> reasonParts;  // none: no reason
  };
  const std::wstring line = L"Can't find device, Please connect device!";
  for (const Case& c :
       {Case{OpenResult::NotFound, {}},
        Case{OpenResult::AccessDenied,
             {L"The updater can't use the device /dev/hidraw3", L"no permission",
              L"administrator", L"kelmir-cli package", L"plug it in again"}},
        Case{OpenResult::Busy,
             {L"Another Line Tool Updater window or kelmir-cli command is using the device "
              L"/dev/hidraw3: close it, then connect again."}}}) {
    SCOPED_TRACE(static_cast<int>(c.opened));
    const std::wstring reason = NotOpenedReason(c.opened, "/dev/hidraw3", {}, L"Line Tool Updater");
    EXPECT_EQ(reason.empty(), c.reasonParts.empty());
    for (const std::wstring& part : c.reasonParts) {
      EXPECT_NE(reason.find(part), std::wstring::npos) << part;
    }
    // Nothing the operator reads says the device is there while the first line says it isn't.
    EXPECT_EQ(reason.find(L"present"), std::wstring::npos);
    EXPECT_EQ(reason.find(L"udev"), std::wstring::npos);
    const Notice notice = NotOpenedNotice(c.opened, "/dev/hidraw3", {}, {}, L"Line Tool Updater");
    if (!c.reasonParts.empty()) {
      EXPECT_EQ(notice.Text(), line + L"\n\n" + reason);
    }
    EXPECT_EQ(notice.line, line);
    EXPECT_EQ(notice.icon, MessageIcon::Warning);
  }
  // No device at all: the likeliest cause, what was written and what to do, never less than an
  // earlier update left.
  const std::wstring absent = NotOpenedNotice(OpenResult::NotFound, {}).advice;
  for (const Text part : {Text::CauseAbsent, Text::StateNothingWritten, Text::DoHoldModeKey}) {
    EXPECT_NE(absent.find(Tr(part)), std::wstring::npos) << static_cast<int>(part);
  }
  const std::wstring afterUnplug =
      NotOpenedNotice(OpenResult::NotFound, {}, {}, {Flash::PartlyWritten, true}).advice;
  EXPECT_NE(afterUnplug.find(Tr(Text::StatePartlyWritten)), std::wstring::npos);
  EXPECT_EQ(afterUnplug.find(Tr(Text::StateNothingWritten)), std::wstring::npos);
  // A device path or a description's name can't forge a line or steer a terminal.
  EXPECT_NE(NotOpenedReason(OpenResult::AccessDenied, "/dev/x\nraw\x1b")
                .find(L"/dev/x\\nraw\\x1b"),
            std::wstring::npos);
  EXPECT_NE(NotOpenedReason(OpenResult::Busy, "/dev/x\nraw", {}, L"A\nB")
                .find(L"Another A\\nB window or kelmir-cli command is using the device /dev/x\\nraw:"),
            std::wstring::npos);
}

// The command line's line for a device found that did not open names its node; one not found
// has none, as the fixed line stays its own.
TEST(OperatorTexts, AFoundDeviceIsNamedByItsNode) {
  EXPECT_EQ(FoundNotOpenedLine(OpenResult::Busy, "/dev/hidraw3"),
            L"Found device /dev/hidraw3, but it is in use");
  EXPECT_EQ(FoundNotOpenedLine(OpenResult::AccessDenied, "/dev/hidraw\n3"),
            L"Found device /dev/hidraw\\n3, but this user may not open it");
  EXPECT_EQ(FoundNotOpenedLine(OpenResult::NotFound, ""), L"");
}

// In Chinese the reason changes language; the fixed first line does not.
TEST(OperatorTexts, NotOpenedInChineseKeepsTheFixedLine) {
  SetTextLanguage(kLanguageChineseTaiwan);
  const Notice busy = NotOpenedNotice(OpenResult::Busy, "/dev/hidraw3", {}, {}, L"Tool");
  const Notice denied = NotOpenedNotice(OpenResult::AccessDenied, "/dev/hidraw3");
  const Notice absent = NotOpenedNotice(OpenResult::NotFound, {});
  SetTextLanguage(kLanguageNeutral);
  EXPECT_EQ(absent.line, L"Can't find device, Please connect device!");
  EXPECT_EQ(absent.advice.find(L"upgrade mode"), std::wstring::npos) << "all in Chinese";
  EXPECT_NE(absent.advice.find(Tr(Text::CauseAbsent, kLanguageChineseTaiwan)), std::wstring::npos);
  EXPECT_EQ(busy.line, L"Can't find device, Please connect device!");
  EXPECT_EQ(busy.advice, L"另一個 Tool 視窗或 kelmir-cli 命令正在使用裝置 /dev/hidraw3：請關閉它，然後再連接一次。");
  EXPECT_EQ(denied.line, busy.line);
  EXPECT_NE(denied.advice.find(L"更新程式無法使用裝置 /dev/hidraw3"), std::wstring::npos);
}

}  // namespace
}  // namespace kelmir
