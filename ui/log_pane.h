#pragma once
// The read-only pane that holds the record of the last job, one line at a time.

#include <QPlainTextEdit>

namespace velbrook::ui {

class LogPane : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit LogPane(QWidget* parent);

  // Replaces the whole text; line breaks may be written as CR LF.
  void ReplaceText(const QString& text);
  // Adds the line and a line end at the end, whatever the caret or selection, and scrolls the
  // last line into view. A line that holds line ends itself shows as several lines.
  void AppendLine(const QString& line);
  // The text with every line ending in CR LF, as it is copied out of the pane.
  [[nodiscard]] QString Text() const;
};

}  // namespace velbrook::ui
