#include "log_pane.h"

#include <QScrollBar>
#include <QTextCursor>

namespace velbrook::ui {

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  // The report's lines are short; a long path scrolls sideways instead of breaking.
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Keyboard users can still reach the pane and scroll or copy the report.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void LogPane::ReplaceText(const QString& text) { setPlainText(text); }

void LogPane::AppendLine(const QString& line) {
  // The document turns CR LF, CR and LF alike into line breaks, so the pane shows lines and
  // never a stray CR.
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(line + QStringLiteral("\r\n"));
  setTextCursor(end);
  ensureCursorVisible();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString LogPane::Text() const {
  QString text = toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return text;
}

}  // namespace velbrook::ui
