/*
 * Builds the two button menus from shared helpers that attach a command id to each plain or
 * checkable item. The target menu also hands back its submenu and check items, so the caller can
 * reach them without searching the menu.
 */
#include "endpoint_menus.h"

#include "command_ids.h"
#include "compression_menu.h"

namespace velbrook::ui {
namespace {

QAction* AddCommand(QMenu* menu, int commandId, const QString& text) {
  QAction* item = menu->addAction(text);
  item->setData(commandId);
  return item;
}

QAction* AddCheck(QMenu* menu, int commandId, const QString& text) {
  QAction* item = AddCommand(menu, commandId, text);
  item->setCheckable(true);
  return item;
}

}  // namespace

// The parent owns the menu; with a null parent the caller has to delete it.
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
  menu->addSeparator();
  QAction* verify = AddCheck(menu, CommandId::Verify, QStringLiteral("Verify"));
  QAction* sha256 = AddCheck(menu, CommandId::Sha256, QStringLiteral("SHA-256 Checksum"));
  // The menu owns both actions, so these pointers are valid only while it lives.
  return {menu, compression, verify, sha256};
}

}  // namespace velbrook::ui
