/*
 * Builds the menu from the command ids and the table of compression forms, and records each item
 * under its id so that the marks can later be set by id.
 */
#include "compression_menu.h"

#include <QActionGroup>

#include "command_ids.h"
#include "engine/formats/compression_forms.h"

namespace velbrook::ui {

CompressionMenu::CompressionMenu(QWidget* parent) : QMenu(QStringLiteral("Compression"), parent) {
  AddItem(CommandId::CompressionEnabled, QStringLiteral("Enabled"), nullptr);
  addSeparator();
  // A QActionGroup is exclusive by default, so checking one type unchecks the previous one; the
  // levels work the same way.
  auto* types = new QActionGroup(this);
  for (const CompressionForm& form : CompressionForms) {
    AddItem(CommandOfCompressionType(form.Kind), QString::fromWCharArray(form.Name), types);
  }
  addSeparator();
  auto* levels = new QActionGroup(this);
  for (int level = 1; level <= 9; ++level) {
    AddItem(CommandOfCompressionLevel(level), QStringLiteral("Level %1").arg(level), levels);
  }
}

QAction* CompressionMenu::AddItem(int commandId, const QString& text, QActionGroup* group) {
  QAction* item = addAction(text);
  item->setData(commandId);
  item->setCheckable(true);
  if (group) group->addAction(item);  // an exclusive group draws radio marks
  ItemsById[commandId] = item;
  return item;
}

QAction* CompressionMenu::Item(int commandId) const {
  const auto found = ItemsById.find(commandId);
  return found == ItemsById.end() ? nullptr : found->second;
}

void CompressionMenu::ShowSettings(bool greyed, bool compress, CompressionKind type, int level) {
  for (const auto& [id, item] : ItemsById) item->setEnabled(!greyed);
  Item(CommandId::CompressionEnabled)->setChecked(compress);
  // None maps to 0, which is no type's command, so the lookup of a missing item is avoided.
  if (const int typeId = CommandOfCompressionType(type); CompressionTypeOfCommand(typeId)) {
    Item(typeId)->setChecked(true);
  }
  // Level 12 would give 32821, the id of Verify; the range check rejects it, and the old mark
  // stays.
  if (const int levelId = CommandOfCompressionLevel(level); CompressionLevelOfCommand(levelId)) {
    Item(levelId)->setChecked(true);
  }
}

}  // namespace velbrook::ui
