#include "entry_question.h"

#include <QInputDialog>

namespace velbrook::ui {

EntryQuestion WhichEntryQuestion(const QString& archive, const QStringList& names) {
  return {QStringLiteral("Select Image"),
          QStringLiteral("The archive %1 holds several images. Which one is the disk image?").arg(archive), names};
}

int ShowEntryQuestion(QWidget* owner, const EntryQuestion& question) {
  bool chosen = false;
  // Not editable: only a name the archive holds can be read from it.
  const QString name = QInputDialog::getItem(owner, question.Caption, question.Text, question.Names, 0, false, &chosen);
  return chosen ? static_cast<int>(question.Names.indexOf(name)) : -1;
}

}  // namespace velbrook::ui
