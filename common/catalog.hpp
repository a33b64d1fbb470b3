#pragma once
// The texts this updater adds to its fixed ones, in the operator's language: English, or
// Traditional Chinese where the description is in it (language 1028). The fixed texts (log
// lines, failure lines, message texts, the buttons' labels) never pass through here: operators
// and scripts match on them in every language.

#include <string>
#include <string_view>

namespace kelmir {

// The languages of the embedded descriptions, and of these texts.
inline constexpr int kLanguageNeutral = 0;
inline constexpr int kLanguageChineseTaiwan = 1028;

enum class Text {
  // The event log's menu and its save dialog.
  LogCopy,
  LogCopyAll,
  LogSaveAs,
  LogSaveFilter,
  ImageOpenFilter,
  LogSaveFailed,  // %s the file, %s why
  // A close refused, and a close after a failed update.
  CloseAfterUpdate,
  CloseAfterConnect,
  CloseAnyway,
  // Why Update stays disabled.
  UpdateDisabledVerifyFailed,
  UpdateDisabledNoImage,
  UpdateDisabledUntilConnect,
  // A device that did not open.
  AccessDenied,  // %s the device's node
  AccessRuleMissing,
  AccessLogInAgain,  // %s the user
  AccessJoinGroup,   // %s the user, %s the group
  AccessUnexplained,
  AccessOtherProgram,
  FoundInUse,         // %s the device's node
  FoundNoPermission,  // %s the device's node
  DeviceInUse,  // %s the program as its window names it, %s the device's node
  CauseAbsent,
  DoHoldModeKey,
  // An image that can't be used.
  CantOpenFile,  // %s the file, %s why
  VerifyFailedAdvice,
  // What a failure means for the device and what to do.
  CauseDisconnected,
  CauseNoAnswer,
  CauseRefused,
  CauseUnrecognised,
  StateNothingWritten,
  StateMaybeErased,
  StatePartlyWritten,
  StateNotEnded,
  StateLeftAfterUpdate,
  DoUpdateAgain,
  DoReconnect,
  DoUpdateOrReconnect,
  DoConnectInUpgradeMode,
  DoRunAgain,
  DoRunAgainOrReconnect,
  DoRunAgainReconnected,
  // The controls as assistive technologies name and describe them.
  NameImagePath,
  DescribeImagePath,
  DescribeBrowse,
  NameLog,
  DescribeLog,
  DescribeUpdate,
  NameProgress,
  DescribeProgress,
  NameElapsed,
  DescribeElapsed,
  DescribeConnect,
  // Between two sentences of a paragraph.
  SentenceGap,
  Count_
};

// From now on, the texts of this language (one of the above; any other is English).
void SetTextLanguage(int language);
int TextLanguage();

// The text in the current language. A format has the English text's conversions, in order.
const wchar_t* Tr(Text text);
const wchar_t* Tr(Text text, int language);
// The English text, the one a translation is checked against.
const wchar_t* English(Text text);

// Sentences joined into one paragraph, as the current language joins them.
std::wstring Paragraph(std::initializer_list<std::wstring_view> sentences);

}  // namespace kelmir
