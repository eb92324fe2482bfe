/*
 * Holds the main window's layout as constant data, one row per control: name, id, kind, text,
 * rectangle and share of growth. Controls at the right edge move with it, the path boxes widen,
 * and the log takes up the added height while the row below it moves down. If the window grows by
 * 50 units in width, SourceBox widens by 50 and its menu button moves by 50, so the gap of 4
 * between them stays.
 */
#include "control_table.h"

#include "command_ids.h"

namespace velbrook::ui {

// Row order matters: frames and the banner background come before the controls that lie on them,
// and the keyboard test expects StartButton to be the next tab stop after TargetBox. The mouse
// test finds StartButton by name and aims at 271, 177, its middle in whole units. The count of 20
// is repeated in the header and must change along with the rows.
const std::array<ControlEntry, 20> MainDialogControls = {{
    {"TaskFrame", -1, ControlKind::GroupBox, "Task", {9, 36, 336, 56}, {0, 0, 100, 0}},
    {"SourceBox", ControlId::SourceBox, ControlKind::PathBox, "", {44, 48, 240, 16}, {0, 0, 100, 0}},
    {"TargetBox", ControlId::TargetBox, ControlKind::PathBox, "", {44, 68, 240, 16}, {0, 0, 100, 0}},
    {"ProgressBar", ControlId::ProgressBar, ControlKind::ProgressBar, "", {9, 171, 231, 12}, {0, 100, 100, 0}},
    {"StartButton", ControlId::StartButton, ControlKind::PushButton, "Start", {249, 168, 45, 18}, {100, 100, 0, 0}},
    {"CancelButton", ControlId::CancelButton, ControlKind::PushButton, "Cancel", {300, 168, 45, 18}, {100, 100, 0, 0}},
    {"LogFrame", -1, ControlKind::GroupBox, "", {9, 96, 232, 68}, {0, 0, 100, 100}},
    {"LogPane", ControlId::LogPane, ControlKind::LogPane, "", {13, 104, 224, 56}, {0, 0, 100, 100}},
    {"CopiedFrame", -1, ControlKind::GroupBox, "Copied", {249, 96, 96, 32}, {100, 0, 0, 0}},
    {"CopiedText", ControlId::CopiedText, ControlKind::ValueText, "", {253, 108, 88, 16}, {100, 0, 0, 0}},
    {"SpeedFrame", -1, ControlKind::GroupBox, "Speed", {249, 132, 96, 32}, {100, 0, 0, 0}},
    {"SpeedText", ControlId::SpeedText, ControlKind::ValueText, "", {253, 144, 88, 16}, {100, 0, 0, 0}},
    {"BannerBackground", -1, ControlKind::WhiteRectangle, "", {0, 0, 352, 30}, {0, 0, 100, 0}},
    {"Banner", -1, ControlKind::Picture, "", {8, 4, 107, 10}, {0, 0, 0, 0}},
    {"MoreInfoButton", ControlId::MoreInfoButton, ControlKind::PushButton, "More Info", {291, 9, 48, 12}, {100, 0, 0, 0}},
    {"BannerLine", -1, ControlKind::EtchedLine, "", {0, 30, 352, 1}, {0, 0, 100, 0}},
    {"SourceLabel", -1, ControlKind::Label, "Source", {16, 52, 22, 8}, {0, 0, 0, 0}},
    {"TargetLabel", -1, ControlKind::Label, "Target", {16, 72, 21, 8}, {0, 0, 0, 0}},
    {"SourceMenuButton", ControlId::SourceMenuButton, ControlKind::MenuButton, "Source", {288, 48, 52, 16}, {100, 0, 0, 0}},
    {"TargetMenuButton", ControlId::TargetMenuButton, ControlKind::MenuButton, "Target", {288, 68, 52, 16}, {100, 0, 0, 0}},
}};

}  // namespace velbrook::ui
