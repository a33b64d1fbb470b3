#pragma once
// The main window's template: its size and controls in dialog units, in tab order, and the
// conversion of dialog units to pixels with the dialog font's metrics.


#include <vector>

namespace kelmir {

struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const DialogRect&) const = default;
};

enum class ControlKind { PathEdit, Button, LogList, ProgressBar, TimeLabel };

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* name;  // the member it is bound to, or the role of an unbound control
  const char* text;  // initial text
  DialogRect rect;   // dialog units
};

inline constexpr int kPathEditId = 1000;
inline constexpr int kBrowseId = 1001;
inline constexpr int kLogListId = 1002;
inline constexpr int kUpdateId = 1003;
inline constexpr int kProgressId = 1004;
inline constexpr int kTimeLabelId = 1005;
inline constexpr int kConnectId = 1006;

inline constexpr DialogRect kDialogSize = {0, 0, 372, 191};

inline constexpr ControlTemplate kDialogControls[] = {
    {kPathEditId, ControlKind::PathEdit, "pathEdit", "", {7, 7, 305, 14}},
    {kBrowseId, ControlKind::Button, "browseButton", "Browse", {315, 7, 50, 14}},
    {kLogListId, ControlKind::LogList, "logList", "", {7, 25, 358, 142}},
    {kUpdateId, ControlKind::Button, "updateButton", "Update", {60, 170, 50, 14}},
    {kProgressId, ControlKind::ProgressBar, "progressBar", "", {113, 170, 199, 14}},
    {kTimeLabelId, ControlKind::TimeLabel, "timeLabel", "00:00.000", {315, 170, 50, 14}},
    {kConnectId, ControlKind::Button, "connectButton", "Connect", {7, 170, 50, 14}},
};

// The ids of the controls as the eye reads the window: rows from the top, each from the left.
// Tab follows it.
std::vector<int> ScreenOrder();

// Average character width and height of the dialog font.
struct DialogBaseUnits {
  int cx = 0;
  int cy = 0;
};

// cx is the rounded average advance of the 52 letters A-Z a-z; cy the font's line height.
DialogBaseUnits BaseUnits(int advanceOf52Letters, int lineHeight);

// x and width scale by cx/4, y and height by cy/8.
DialogRect ToPixels(const DialogRect& units, DialogBaseUnits base);

// The step of the pixel coordinates that fall on whole device pixels at this ratio of device
// pixels to pixels: 1 at ratios 1 and 2, 2 at 1.5, 4 at 1.25 and 1.75; 1 when no step up to 4 does.
int PixelGrid(double devicePixelRatio);

// The rect with each of its four edges moved to the nearest multiple of grid: a line that the
// style draws along an edge between two device pixels can fall outside the control and vanish.
DialogRect SnapToGrid(const DialogRect& pixels, int grid);

}  // namespace kelmir
