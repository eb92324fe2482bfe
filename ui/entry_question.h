#pragma once
// The question for a zip archive that holds several images: which entry is the disk image.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace velbrook::ui {

struct EntryQuestion {
  QString Caption;
  QString Text;
  QStringList Names;

  friend bool operator==(const EntryQuestion&, const EntryQuestion&) = default;
};

// Shows the question modally over `owner`: the index of the name chosen, or -1 for Cancel.
using EntryChooser = std::function<int(QWidget* owner, const EntryQuestion& question)>;

[[nodiscard]] EntryQuestion WhichEntryQuestion(const QString& archive, const QStringList& names);

// The chooser of the real program: a list to pick from, OK and Cancel.
[[nodiscard]] int ShowEntryQuestion(QWidget* owner, const EntryQuestion& question);

}  // namespace velbrook::ui
