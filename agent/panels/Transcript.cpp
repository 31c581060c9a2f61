#include "agent/panels/Transcript.h"

#include <QScrollBar>
#include <QWheelEvent>

CDlgHistoryChatWnd::CDlgHistoryChatWnd(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("HistoryTranscript"));
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setUndoRedoEnabled(false);
  setTabChangesFocus(true);
  setFocusPolicy(Qt::StrongFocus);
}

void CDlgHistoryChatWnd::SetLines(const QStringList& lines) {
  m_lines = lines;
  // One plain-text block per line: nothing is parsed as markup, whatever the text holds.
  setPlainText(lines.join(QLatin1Char('\n')));
  moveCursor(QTextCursor::Start);
}

QString CDlgHistoryChatWnd::Text() const {
  QString t = m_lines.join(QLatin1Char('\n'));
  if (!m_lines.isEmpty()) t += QLatin1Char('\n');
  return t;
}

void CDlgHistoryChatWnd::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    event->ignore();  // no zoom: the transcript keeps the console's font
    return;
  }
  // A notch (120 units) moves two lines, whatever the desktop's own wheel setting is.
  m_wheelRest += event->angleDelta().y();
  const int notches = m_wheelRest / 120;
  m_wheelRest -= notches * 120;
  if (notches != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() - notches * kWheelLines);
  event->accept();
}
