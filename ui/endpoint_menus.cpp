#include "endpoint_menus.h"

#include "command_ids.h"
#include "compression_menu.h"

namespace velbrook::ui {
namespace {

void AddCommand(QMenu* menu, int commandId, const QString& text) { menu->addAction(text)->setData(commandId); }

}  // namespace

QMenu* BuildSourceMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  AddCommand(menu, CommandId::SourceDisk, QStringLiteral("Source Disk"));
  AddCommand(menu, CommandId::OpenImage, QStringLiteral("Open Image"));
  return menu;
}

TargetMenu BuildTargetMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  AddCommand(menu, CommandId::TargetDisk, QStringLiteral("Target Disk"));
  AddCommand(menu, CommandId::SaveImage, QStringLiteral("Save Image"));
  auto* compression = new CompressionMenu(menu);
  menu->addMenu(compression);
  return {menu, compression};
}

}  // namespace velbrook::ui
