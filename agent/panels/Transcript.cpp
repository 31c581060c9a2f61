#include "agent/panels/Transcript.h"

#include <QScrollBar>
#include <algorithm>
#include <QTextCursor>
#include <QTimer>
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
  m_slices = new QTimer(this);
  m_slices->setInterval(0);
  connect(m_slices, &QTimer::timeout, this, &CDlgHistoryChatWnd::AppendSlice);
}

void CDlgHistoryChatWnd::SetLines(const QStringList& lines) {
  m_slices->stop();
  m_lines = lines;
  m_shown = std::min<qsizetype>(kFirstLines, lines.size());
  // One plain-text block per line: nothing is parsed as markup, whatever the text holds.
  setPlainText(lines.mid(0, m_shown).join(QLatin1Char('\n')));
  moveCursor(QTextCursor::Start);
  if (Loaded())
    emit loaded();
  else
    m_slices->start();
}

void CDlgHistoryChatWnd::AppendSlice() {
  const qsizetype n = std::min<qsizetype>(kSliceLines, m_lines.size() - m_shown);
  if (n > 0) {
    // Appended behind the agent's cursor and selection: neither they nor the view move.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(QLatin1Char('\n') + m_lines.mid(m_shown, n).join(QLatin1Char('\n')));
    m_shown += n;
  }
  if (Loaded()) {
    m_slices->stop();
    emit loaded();
  }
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
