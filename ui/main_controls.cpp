#include "main_controls.h"

#include <algorithm>

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "art/banner_art.h"
#include "command_ids.h"
#include "control_table.h"
#include "dialog_units.h"
#include "log_pane.h"

namespace velbrook::ui {
namespace {

QFont FontOfPixelHeight(const QWidget* dialog, int pixels) {
  QFont font = dialog->font();
  font.setPixelSize(pixels);
  return font;
}

QWidget* CreateControl(QWidget* dialog, const ControlEntry& entry) {
  const QString text = QString::fromUtf8(entry.Text.data(), static_cast<qsizetype>(entry.Text.size()));
  switch (entry.Kind) {
    case ControlKind::GroupBox:
      return new QGroupBox(text, dialog);
    case ControlKind::PathBox: {
      auto* box = new QLineEdit(dialog);
      box->setFont(FontOfPixelHeight(dialog, EditFontPixels));
      return box;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(dialog);
      bar->setTextVisible(false);  // the status bar says the percent
      bar->setValue(0);
      return bar;
    }
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, dialog);
      // No button is the window's default: Enter presses the button that has the focus and
      // nothing else (see CVelbrookDialog::keyPressEvent).
      button->setAutoDefault(false);
      // Start and Cancel wait for UpdateControls to say whether they apply.
      if (entry.Id == ControlId::StartButton || entry.Id == ControlId::CancelButton) button->setEnabled(false);
      return button;
    }
    case ControlKind::LogPane:
      return new LogPane(dialog);
    case ControlKind::ValueText: {
      auto* value = new QLabel(dialog);
      value->setAlignment(Qt::AlignCenter);
      value->setFont(FontOfPixelHeight(dialog, ValueFontPixels));
      return value;
    }
    case ControlKind::WhiteRectangle: {
      auto* area = new QFrame(dialog);
      area->setAutoFillBackground(true);
      QPalette palette = area->palette();
      palette.setColor(QPalette::Window, Qt::white);
      area->setPalette(palette);
      return area;
    }
    case ControlKind::Picture: {
      auto* picture = new QLabel(dialog);
      picture->setPixmap(BannerPixmap());
      return picture;
    }
    case ControlKind::EtchedLine: {
      auto* line = new QFrame(dialog);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      return line;
    }
    case ControlKind::Label:
      return new QLabel(text, dialog);
    case ControlKind::MenuButton: {
      auto* button = new QToolButton(dialog);
      button->setText(text);
      // A click anywhere on the button opens its menu; there is no separate default action.
      button->setPopupMode(QToolButton::InstantPopup);
      button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      button->setFocusPolicy(Qt::StrongFocus);
      return button;
    }
  }
  return nullptr;
}

QRect InitialGeometry(const ControlEntry& entry, const QWidget* control, const DialogUnits& units) {
  const QRect place = units.ToPixels(entry.Rect);
  switch (entry.Kind) {
    case ControlKind::Picture:
      // A picture keeps its own size, as picture controls always have; only its place comes
      // from the table.
      return {place.topLeft(), static_cast<const QLabel*>(control)->pixmap().size()};
    case ControlKind::Label:
      // The table's widths were measured for one particular font; with a wider one the label
      // takes the room its text needs rather than cutting off its last letters.
      return {place.topLeft(), QSize(std::max(place.width(), control->sizeHint().width()), place.height())};
    default:
      return place;
  }
}

template <typename Control>
Control* Find(QWidget* dialog, const char* name) {
  return dialog->findChild<Control*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

}  // namespace

MainControls CreateMainControls(QWidget* dialog, const DialogUnits& units, DynamicLayout& layout) {
  for (const ControlEntry& entry : MainDialogControls) {
    QWidget* control = CreateControl(dialog, entry);
    control->setObjectName(QString::fromUtf8(entry.Name.data(), static_cast<qsizetype>(entry.Name.size())));
    if (entry.Id != -1) control->setProperty("controlId", entry.Id);
    const QRect geometry = InitialGeometry(entry, control, units);
    control->setGeometry(geometry);
    layout.Add(control, geometry, entry.Resize);
  }
  MainControls controls;
  controls.SourceBox = Find<QLineEdit>(dialog, "SourceBox");
  controls.TargetBox = Find<QLineEdit>(dialog, "TargetBox");
  controls.ProgressBar = Find<QProgressBar>(dialog, "ProgressBar");
  controls.StartButton = Find<QPushButton>(dialog, "StartButton");
  controls.CancelButton = Find<QPushButton>(dialog, "CancelButton");
  controls.Log = Find<LogPane>(dialog, "LogPane");
  controls.CopiedText = Find<QLabel>(dialog, "CopiedText");
  controls.SpeedText = Find<QLabel>(dialog, "SpeedText");
  controls.Banner = Find<QLabel>(dialog, "Banner");
  controls.MoreInfoButton = Find<QPushButton>(dialog, "MoreInfoButton");
  controls.SourceMenuButton = Find<QToolButton>(dialog, "SourceMenuButton");
  controls.TargetMenuButton = Find<QToolButton>(dialog, "TargetMenuButton");
  return controls;
}

}  // namespace velbrook::ui
