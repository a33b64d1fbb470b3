/*
 * Holds every user-facing text in English and Traditional Chinese in one constexpr table indexed
 * by the Text enum, and picks a language by a process-wide setting. The static_assert checks at
 * compile time that each entry's id equals its index, which is what lets Tr index the table by the
 * enum's value. SetTextLanguage stores the choice in an atomic read by every Tr call, while
 * English ignores it. Paragraph joins sentences with the chosen language's gap: a space in
 * English, nothing in Chinese.
 */
#include "common/catalog.hpp"

#include <array>
#include <atomic>

namespace kelmir {
namespace {

// One row per Text: its id serves only the order check, and both columns point to string literals,
// so the pointers Tr returns stay valid for the whole program.
struct Entry {
  Text id;
  const wchar_t* english;
  // Each Chinese string keeps its English one's %s placeholders in the same number and order, so
  // one argument list fits both; LogSaveFailed, for example, has two in each. The filters keep
  // their ";;" separators, and labels keep the English accelerator letter, as in 複製(&C) for &Copy.
  const wchar_t* chinese;  // Traditional, as written in Taiwan; buttons keep their labels
};

// In the order of Text, which the test checks.
constexpr std::array<Entry, static_cast<std::size_t>(Text::Count_)> kEntries = {{
    {Text::LogCopy, L"&Copy", L"複製(&C)"},
    {Text::LogCopyAll, L"Copy &all", L"全部複製(&A)"},
    {Text::LogSaveAs, L"&Save log as…", L"另存記錄(&S)…"},
    {Text::LogSaveFilter, L"Text files (*.txt);;All files (*)", L"文字檔 (*.txt);;所有檔案 (*)"},
    {Text::ImageOpenFilter, L"Firmware images (*.bin);;All files (*)",
     L"韌體映像檔 (*.bin);;所有檔案 (*)"},
    {Text::LogSaveFailed, L"Can't save the log to %s: %s", L"無法將記錄儲存至 %s：%s"},
    {Text::CloseAfterUpdate, L"The window can be closed once the update has ended",
     L"更新結束後才能關閉視窗"},
    {Text::CloseAfterConnect, L"The window can be closed once Connect has ended",
     L"「Connect」結束後才能關閉視窗"},
    {Text::CloseAnyway, L"Close the window anyway?", L"仍要關閉視窗嗎？"},
    {Text::UpdateDisabledVerifyFailed,
     L"Update stays disabled because the image failed verification",
     L"映像檔未通過驗證，因此「Update」維持停用"},
    {Text::UpdateDisabledNoImage,
     L"Update stays disabled: choose an image with Browse, then press Connect again",
     L"「Update」維持停用：請按「Browse」選擇映像檔，再按一次「Connect」"},
    {Text::UpdateDisabledUntilConnect,
     L"Update stays disabled until Connect is pressed again for this image",
     L"「Update」維持停用，直到為此映像檔再按一次「Connect」"},
    {Text::AccessDenied, L"The updater can't use the device %s: this user has no permission to "
                         L"open it.",
     L"更新程式無法使用裝置 %s：此使用者沒有開啟它的權限。"},
    {Text::AccessRuleMissing,
     L"Ask the administrator of this computer to install the kelmir-cli package, which lets "
     L"users open the device, then unplug the device, plug it in again and try again.",
     L"請此電腦的管理員安裝 kelmir-cli 套件，讓使用者可以開啟裝置，然後拔除裝置、重新插上，再試一次。"},
    {Text::AccessLogInAgain,
     L"%s may open the device only after logging in again: log out, log in, then try again.",
     L"%s 須重新登入後才能開啟裝置：請登出並再次登入，然後再試一次。"},
    {Text::AccessJoinGroup,
     L"Ask the administrator of this computer to add %s to the group %s, then log out, log in "
     L"and try again.",
     L"請此電腦的管理員將 %s 加入 %s 群組，然後登出、再次登入，再試一次。"},
    {Text::AccessUnexplained,
     L"This user should be allowed, yet the system refused: ask the administrator of this "
     L"computer to check the device's permissions.",
     L"此使用者應有權限，系統卻拒絕開啟：請此電腦的管理員檢查裝置的權限。"},
    {Text::AccessOtherProgram,
     L"Another program may be holding it: close any other program that uses the device, then "
     L"unplug it, plug it in again and try again.",
     L"可能有其他程式正在使用它：請關閉任何使用此裝置的程式，然後拔除裝置、重新插上，再試一次。"},
    {Text::FoundInUse, L"Found device %s, but it is in use", L"找到裝置 %s，但它正在使用中"},
    {Text::FoundNoPermission, L"Found device %s, but this user may not open it",
     L"找到裝置 %s，但此使用者無法開啟它"},
    {Text::DeviceInUse,
     L"Another %s window or kelmir-cli command is using the device %s: close it, then connect "
     L"again.",
     L"另一個 %s 視窗或 kelmir-cli 命令正在使用裝置 %s：請關閉它，然後再連接一次。"},
    {Text::CauseAbsent, L"No device in upgrade mode was found.", L"找不到處於升級模式的裝置。"},
    {Text::DoHoldModeKey,
     L"Start it in upgrade mode, holding its mode key as the instructions say, then connect "
     L"again.",
     L"請依說明按住模式鍵，讓裝置以升級模式啟動，然後再連接一次。"},
    {Text::CantOpenFile, L"The file %s can't be opened: %s.", L"無法開啟檔案 %s：%s。"},
    {Text::VerifyFailedAdvice,
     L"This image can't be written to this device: choose an image made for this device.",
     L"此映像檔無法寫入此裝置：請選擇為此裝置製作的映像檔。"},
    {Text::CauseDisconnected, L"The device was disconnected.", L"裝置已中斷連接。"},
    {Text::CauseNoAnswer, L"The device did not answer.", L"裝置沒有回應。"},
    {Text::CauseRefused, L"The device refused what it was sent.", L"裝置拒絕了傳送給它的資料。"},
    {Text::CauseUnrecognised, L"The device gave an answer this updater does not know.",
     L"裝置的回應無法辨識。"},
    {Text::StateNothingWritten, L"Nothing was written to the device.", L"裝置未寫入任何資料。"},
    {Text::StateMaybeErased,
     L"Nothing was written, but the device may already be erased: it stays in upgrade mode.",
     L"尚未寫入任何資料，但裝置可能已被清除：它會停留在升級模式。"},
    {Text::StatePartlyWritten,
     L"The device is erased and only partly written: it stays in upgrade mode with an "
     L"incomplete image.",
     L"裝置已清除且只寫入了一部分：它會停留在升級模式，韌體並不完整。"},
    {Text::StateNotEnded,
     L"The whole image was written, but the update was not ended: the device stays in upgrade "
     L"mode.",
     L"整個映像檔已寫入，但更新未能結束：裝置會停留在升級模式。"},
    {Text::StateLeftAfterUpdate,
     L"The device left after its update was complete: it holds the whole new image.",
     L"裝置在更新完成後才離開：它已有完整的新映像檔。"},
    {Text::DoUpdateAgain, L"Keep it connected and press Update again.",
     L"請保持連接，再按一次「Update」。"},
    {Text::DoReconnect, L"Once it is connected again, press Connect, then Update.",
     L"重新連接裝置後，請按「Connect」，再按「Update」。"},
    {Text::DoUpdateOrReconnect,
     L"Keep it connected and press Update again; if it still does not answer, unplug it, plug "
     L"it in again, press Connect, then Update.",
     L"請保持連接，再按一次「Update」；若仍無回應，請拔除裝置、重新插上，按「Connect」，再按「Update」。"},
    {Text::DoConnectInUpgradeMode,
     L"Put it into upgrade mode as the instructions say, then connect again.",
     L"請依說明讓裝置進入升級模式，然後再連接一次。"},
    {Text::DoRunAgain, L"Keep it connected and run the update again.",
     L"請保持連接，再執行一次更新。"},
    {Text::DoRunAgainOrReconnect,
     L"Keep it connected and run the update again; if it still does not answer, unplug it, "
     L"plug it in again, then run the update again.",
     L"請保持連接，再執行一次更新；若仍無回應，請拔除裝置、重新插上，然後再執行一次更新。"},
    {Text::DoRunAgainReconnected, L"Once it is connected again, run the update again.",
     L"重新連接裝置後，請再執行一次更新。"},
    {Text::NameImagePath, L"Firmware image", L"韌體映像檔"},
    {Text::DescribeImagePath, L"The image file chosen with Browse", L"以「Browse」選擇的映像檔"},
    {Text::DescribeBrowse, L"Choose the firmware image file", L"選擇韌體映像檔"},
    {Text::NameLog, L"Event log", L"事件記錄"},
    {Text::DescribeLog, L"What the updater did, one line per event", L"更新程式的每個事件，一行一則"},
    {Text::DescribeUpdate, L"Erase the device and write the chosen image",
     L"清除裝置並寫入選擇的映像檔"},
    {Text::NameProgress, L"Update progress", L"更新進度"},
    {Text::DescribeProgress, L"How much of the image is written", L"映像檔已寫入的比例"},
    {Text::NameElapsed, L"Elapsed time", L"經過時間"},
    {Text::DescribeElapsed, L"How long the update has been running", L"更新已執行的時間"},
    {Text::DescribeConnect, L"Find the device and put it into upgrade mode",
     L"尋找裝置並讓它進入升級模式"},
    {Text::SentenceGap, L" ", L""},
}};

// A swapped pair fails at the first of the two indices. Entries left out of the initializer would
// be value-initialized with id Text(0) and fail at their index unless it is 0.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    if (kEntries[i].id != static_cast<Text>(i)) return false;
  }
  return true;
}
static_assert(InOrder(), "one entry per text, in the order of Text");

// Starts neutral, so Tr gives English until SetTextLanguage is called; atomic because it is read
// and written without a lock.
std::atomic<int> language{kLanguageNeutral};

}  // namespace

// Any value is stored; only kLanguageChineseTaiwan selects the Chinese column, and every other
// value gives English.
void SetTextLanguage(int chosen) { language.store(chosen); }

int TextLanguage() { return language.load(); }

const wchar_t* Tr(Text text, int in) {
  // at() throws std::out_of_range for Text::Count_ or any value past it, instead of reading beyond
  // the table.
  const Entry& entry = kEntries.at(static_cast<std::size_t>(text));
  return in == kLanguageChineseTaiwan ? entry.chinese : entry.english;
}

// The language is read on every call, so a change affects only later calls; strings already
// returned keep their language.
const wchar_t* Tr(Text text) { return Tr(text, TextLanguage()); }

// kLanguageNeutral always selects the English column, whatever language is set.
const wchar_t* English(Text text) { return Tr(text, kLanguageNeutral); }

// Empty sentences are skipped and the gap goes only between two non-empty ones: {"A.", "", "B."}
// gives "A. B." in English and "A.B." in Chinese, whose gap is empty.
std::wstring Paragraph(std::initializer_list<std::wstring_view> sentences) {
  std::wstring out;
  for (std::wstring_view s : sentences) {
    if (s.empty()) continue;
    // The gap follows the current language through Tr, so one call never mixes two gaps.
    if (!out.empty()) out += Tr(Text::SentenceGap);
    out += s;
  }
  return out;
}

}  // namespace kelmir
