#pragma once
// The main window's controls as laid out in dialog units, in creation order (which is also
// the tab order), with the share of the window's growth that each one follows when the window
// is enlarged.

#include <array>
#include <string_view>

namespace velbrook::ui {

// A rectangle in dialog units (see dialog_units.h).
struct DialogRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// Percentages of the window's growth: how far a control moves right and down, and how much
// wider and taller it gets.
struct ResizeShare {
  int MoveX = 0;
  int MoveY = 0;
  int SizeX = 0;
  int SizeY = 0;
};

enum class ControlKind {
  GroupBox,
  PathBox,
  ProgressBar,
  PushButton,
  LogPane,
  ValueText,
  WhiteRectangle,
  Picture,  // takes the size of its picture; only its position comes from the table
  EtchedLine,
  Label,
  MenuButton,
};

struct ControlEntry {
  std::string_view Name;  // the widget's object name
  int Id;                 // -1 for controls that nothing refers to
  ControlKind Kind;
  std::string_view Text;
  DialogRect Rect;
  ResizeShare Resize;
};

// The client area of the window at its first (and smallest) size.
inline constexpr DialogRect MainDialogArea{0, 0, 352, 206};

extern const std::array<ControlEntry, 20> MainDialogControls;

}  // namespace velbrook::ui
