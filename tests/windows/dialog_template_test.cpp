// kelmir.exe's dialog template (win/kelmir.rc) against the table the Qt window draws from
// (app/dialog_template.hpp): the same controls, numbers, texts, places and initial states.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialog_template.hpp"
#include "common/text.hpp"
#include "win/resource_ids.h"

namespace kelmir {
namespace {

// Reads a DLGTEMPLATEEX resource field by field.
class TemplateReader {
 public:
  // at_ advances; start_ stays at the resource start, which the alignment counts from.
  explicit TemplateReader(const std::uint8_t* bytes) : at_(bytes), start_(bytes) {}

  template <typename T>
  T Next() {
    // memcpy because resource fields need not be aligned for T.
    T value;
    std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  // A name or an ordinal: the ordinal as "#N", none as "".
  std::wstring NameOrOrdinal() {
    // 0 means none; 0xFFFF is followed by an ordinal, so the Button class stored as 0xFFFF 0x0080
    // reads "#128"; any other value is the first character of a null-terminated UTF-16 string.
    const auto first = Next<std::uint16_t>();
    if (first == 0) return {};
    if (first == 0xFFFF) return L"#" + std::to_wstring(Next<std::uint16_t>());
    std::wstring text(1, static_cast<wchar_t>(first));
    while (const auto c = Next<std::uint16_t>()) text += static_cast<wchar_t>(c);
    return text;
  }
  // Each item starts on a 4-byte boundary counted from the template start.
  void AlignToDword() {
    while ((at_ - start_) % 4 != 0) ++at_;
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* start_;
};

struct Item {
  DWORD exStyle = 0;
  DWORD style = 0;
  DialogRect rect;
  DWORD id = 0;
  std::wstring windowClass;
  std::wstring text;
};

struct Dialog {
  DWORD exStyle = 0;
  DWORD style = 0;
  DialogRect rect;
  std::wstring caption;
  std::uint16_t points = 0;
  std::wstring font;
  std::vector<Item> items;
};

DialogRect ReadRect(TemplateReader& r) {
  const int x = r.Next<std::int16_t>();
  const int y = r.Next<std::int16_t>();
  const int width = r.Next<std::int16_t>();
  const int height = r.Next<std::int16_t>();
  return {x, y, width, height};
}

// Follows the DLGTEMPLATEEX layout: version and signature, help id, styles, item count, rectangle,
// menu, class, caption, then the font's size, weight, italic and character set, and face name. It
// reads the font fields unconditionally, so it expects a template that has a font. A failed header
// expectation is reported, and parsing goes on.
Dialog ReadTemplate(const std::uint8_t* bytes) {
  TemplateReader r(bytes);
  Dialog d;
  EXPECT_EQ(r.Next<std::uint16_t>(), 1) << "not an extended template";
  EXPECT_EQ(r.Next<std::uint16_t>(), 0xFFFF);
  r.Next<DWORD>();  // help id
  d.exStyle = r.Next<DWORD>();
  d.style = r.Next<DWORD>();
  // The item count comes before the rectangle in this header.
  const auto count = r.Next<std::uint16_t>();
  d.rect = ReadRect(r);
  EXPECT_EQ(r.NameOrOrdinal(), L"") << "a menu";
  EXPECT_EQ(r.NameOrOrdinal(), L"") << "a window class of its own";
  d.caption = r.NameOrOrdinal();
  d.points = r.Next<std::uint16_t>();
  r.Next<std::uint16_t>();  // weight
  r.Next<std::uint16_t>();  // italic, character set
  d.font = r.NameOrOrdinal();
  for (int i = 0; i < count; ++i) {
    r.AlignToDword();
    Item item;
    r.Next<DWORD>();  // help id
    item.exStyle = r.Next<DWORD>();
    item.style = r.Next<DWORD>();
    item.rect = ReadRect(r);
    item.id = r.Next<DWORD>();
    item.windowClass = r.NameOrOrdinal();
    item.text = r.NameOrOrdinal();
    // Creation data is skipped byte by byte so the next item starts in the right place.
    const auto extra = r.Next<std::uint16_t>();
    for (int b = 0; b < extra; ++b) r.Next<std::uint8_t>();
    d.items.push_back(item);
  }
  return d;
}

Dialog OwnTemplate() {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(IDD_KELMIR), MAKEINTRESOURCEW(5));  // RT_DIALOG
  EXPECT_NE(found, nullptr) << "no dialog template " << IDD_KELMIR;
  if (found == nullptr) return {};
  // LockResource gives a pointer into the loaded module, valid while the module stays loaded.
  return ReadTemplate(static_cast<const std::uint8_t*>(LockResource(LoadResource(self, found))));
}

// Predefined classes are stored as ordinals 0x80-0x83; the progress bar is stored by name.
std::wstring ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::PathEdit: return L"#129";  // Edit
    case ControlKind::Button: return L"#128";    // Button
    case ControlKind::LogList: return L"#131";   // ListBox
    case ControlKind::ProgressBar: return L"msctls_progress32";
    case ControlKind::TimeLabel: return L"#130";  // Static
  }
  return {};
}

TEST(DialogTemplate, IsTheWindowsFixedFrame) {
  const Dialog d = OwnTemplate();
  EXPECT_EQ(d.rect.width, kDialogSize.width);
  EXPECT_EQ(d.rect.height, kDialogSize.height);
  EXPECT_EQ(d.caption, L"Updater");
  EXPECT_EQ(d.font, L"MS Shell Dlg");
  EXPECT_EQ(d.points, 8);
  EXPECT_EQ(d.style & (WS_CAPTION | WS_SYSMENU | DS_MODALFRAME), WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
  EXPECT_EQ(d.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u) << "resizable or with min/max";
  EXPECT_NE(d.exStyle & WS_EX_APPWINDOW, 0u) << "not on the taskbar";
}

// Items are compared in template order with kDialogControls, so the two must list the controls in
// the same tab order.
TEST(DialogTemplate, HoldsTheControlsInTabOrderWithTheirStates) {
  const Dialog d = OwnTemplate();
  ASSERT_EQ(d.items.size(), std::size(kDialogControls));
  for (std::size_t i = 0; i < d.items.size(); ++i) {
    const Item& item = d.items[i];
    const ControlTemplate& want = kDialogControls[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(item.id, static_cast<DWORD>(want.id));
    EXPECT_EQ(item.rect, want.rect);
    // Class names ignore case (windres writes them in capitals).
    EXPECT_EQ(_wcsicmp(item.windowClass.c_str(), ClassOf(want.kind).c_str()), 0)
        << WideToUtf8(item.windowClass);
    EXPECT_EQ(item.text, std::wstring(want.text, want.text + std::strlen(want.text)));
    // Only Update starts disabled; nothing is the default button.
    EXPECT_EQ((item.style & WS_DISABLED) != 0, want.id == IDC_UPDATE);
    if (want.kind == ControlKind::Button) {
      // The low four bits hold the button type; BS_PUSHBUTTON is 0, so a BS_DEFPUSHBUTTON (1)
      // would fail here.
      EXPECT_EQ(item.style & 0x0F, static_cast<DWORD>(BS_PUSHBUTTON)) << "a default push button";
    }
    const bool tabStop = want.kind != ControlKind::ProgressBar && want.kind != ControlKind::TimeLabel;
    EXPECT_EQ((item.style & WS_TABSTOP) != 0, tabStop);
  }
  // The fixed indices rely on kDialogControls' order: the edit first, the list third, the time
  // label sixth.
  const Item& edit = d.items[0];
  EXPECT_NE(edit.style & ES_READONLY, 0u);
  EXPECT_NE(edit.style & ES_AUTOHSCROLL, 0u);
  const Item& list = d.items[2];
  // No sorting keeps log lines in arrival order.
  EXPECT_EQ(list.style & (LBS_SORT | WS_HSCROLL), 0u);
  EXPECT_EQ(list.style & (LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL),
            static_cast<DWORD>(LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL));
  const Item& label = d.items[5];
  EXPECT_NE(label.exStyle & WS_EX_STATICEDGE, 0u);
  EXPECT_EQ(label.style & (SS_TYPEMASK | SS_CENTERIMAGE | WS_GROUP),
            static_cast<DWORD>(SS_LEFT | SS_CENTERIMAGE | WS_GROUP));
}

}  // namespace
}  // namespace kelmir
