// The window's controls as screen readers read them through MSAA: the dialog is made from
// kelmir.exe's template, annotated as kelmir.exe annotates it, in each UI language.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <string>

#include "common/catalog.hpp"
#include "common/text.hpp"
#include "win/accessible_names.hpp"
#include "win/resource_ids.h"

namespace kelmir {
namespace {

// Returns FALSE for every message, leaving the dialog to default handling; the test needs only the
// controls.
INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// MSAA calls need COM on this thread for the test's lifetime.
struct ComScope {
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

struct Read {
  std::wstring name, description;
};

// SysStringLen keeps the whole BSTR; the BSTR is freed here, and null reads as empty.
std::wstring Take(BSTR text) {
  std::wstring taken = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
  SysFreeString(text);
  return taken;
}

// Asks the control's client object for its name and description. If no object is found, "(no
// object)" stands as the name, so the comparison fails visibly.
Read ReadControl(HWND control) {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                        IID_IAccessible, reinterpret_cast<void**>(&accessible)))) {
    return {L"(no object)", {}};
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr, description = nullptr;
  // Results are not checked: a getter that fails leaves its BSTR null, which reads as empty.
  accessible->get_accName(self, &name);
  accessible->get_accDescription(self, &description);
  accessible->Release();
  return {Take(name), Take(description)};
}

// Builds the dialog from the module's own template in each language. Controls with template text
// must read that text as their name; the others read the catalog's name, and descriptions are
// checked only if the annotation succeeded.
TEST(AccessibleNames, EveryControlHasANameAndADescriptionInTheUiLanguage) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  const ComScope com;
  struct Expected {
    int id;
    const wchar_t* ownName;  // the template's text; null: the catalog's name
    Text name, description;
  };
  const Expected expected[] = {
      {IDC_PATH, nullptr, Text::NameImagePath, Text::DescribeImagePath},
      {IDC_BROWSE, L"Browse", {}, Text::DescribeBrowse},
      {IDC_LOG, nullptr, Text::NameLog, Text::DescribeLog},
      {IDC_UPDATE, L"Update", {}, Text::DescribeUpdate},
      {IDC_PROGRESS, nullptr, Text::NameProgress, Text::DescribeProgress},
      {IDC_TIME, nullptr, Text::NameElapsed, Text::DescribeElapsed},
      {IDC_CONNECT, L"Connect", {}, Text::DescribeConnect},
  };
  for (const int language : {kLanguageNeutral, kLanguageChineseTaiwan}) {
    SCOPED_TRACE(language);
    SetTextLanguage(language);
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_KELMIR),
                                     nullptr, Quiet, 0);
    ASSERT_NE(dialog, nullptr) << GetLastError();
    const bool annotated = AnnotateControls(dialog);
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.id);
      const Read read = ReadControl(GetDlgItem(dialog, e.id));
      if (e.ownName != nullptr) {
        // Compared as UTF-8 so that a mismatch prints readably.
        EXPECT_EQ(WideToUtf8(read.name), WideToUtf8(e.ownName));
      } else if (annotated) {
        EXPECT_EQ(WideToUtf8(read.name), WideToUtf8(Tr(e.name)));
      }
      if (!annotated) continue;
      EXPECT_EQ(WideToUtf8(read.description), WideToUtf8(Tr(e.description)));
    }
    DestroyWindow(dialog);
    // Wine 8's annotation service is a stub that refuses every property.
    if (!annotated) {
      // The language is reset before the skip, so later tests start in the neutral language.
      SetTextLanguage(kLanguageNeutral);
      GTEST_SKIP() << "the system refused the annotations: the names are not read back here";
    }
  }
  SetTextLanguage(kLanguageNeutral);
}

}  // namespace
}  // namespace kelmir
