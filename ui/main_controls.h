#pragma once
// Creates the main window's controls from the control table, in table order (the tab order),
// at their places converted from dialog units, and registers each with the resize rule.

#include "dynamic_layout.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace velbrook::ui {

class DialogUnits;
class LogPane;

// Pixel heights of the two larger fonts: the path boxes, and the copied and speed figures.
inline constexpr int EditFontPixels = 15;
inline constexpr int ValueFontPixels = 20;

struct MainControls {
  QLineEdit* SourceBox = nullptr;
  QLineEdit* TargetBox = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* StartButton = nullptr;
  QPushButton* CancelButton = nullptr;
  LogPane* Log = nullptr;
  QLabel* CopiedText = nullptr;
  QLabel* SpeedText = nullptr;
  QLabel* Banner = nullptr;
  QPushButton* MoreInfoButton = nullptr;
  QToolButton* SourceMenuButton = nullptr;
  QToolButton* TargetMenuButton = nullptr;
};

[[nodiscard]] MainControls CreateMainControls(QWidget* dialog, const DialogUnits& units, DynamicLayout& layout);

}  // namespace velbrook::ui
