/*
 * Drives the report window from standard input for tests. A socket notifier on stdin calls
 * ReadLines, which cuts the bytes into lines and passes each trimmed line to Run. In Run, the
 * first word picks a window or form action. Results go to standard output through Print, flushed
 * line by line, and InstallAnswerer replaces message boxes with a printed line and an immediate
 * answer.
 */
#include "report/TestInput.h"

#include "report/ReportForm.h"
#include "report/ReportWindow.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"

#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

// Only the exact value 1 turns the mode on.
bool ReportTestInput::Enabled() { return qEnvironmentVariable("HV_TEST_INPUT") == QLatin1String("1"); }

void ReportTestInput::Print(const QString& line) {
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

void ReportTestInput::InstallAnswerer() {
  CMessageBox::SetAnswererForTesting([](const QString&, const QString& text, int style, bool*) {
    QString t = text;
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    Print(QStringLiteral("MESSAGEBOX style=%1 text=%2").arg(style).arg(t));
    // The style's low four bits are compared with MB_YESNO: a Yes/No box is answered Yes, every
    // other box OK.
    return (style & 0xF) == skin::MB_YESNO ? skin::IDYES : skin::IDOK;
  });
}

ReportTestInput::ReportTestInput(CReportWnd* window) : QObject(window), m_window(window) {
  m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &ReportTestInput::ReadLines);
}

void ReportTestInput::ReadLines() {
  char chunk[4096];
  const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
  // End of input or a read error disables the notifier so it stops firing.
  if (n <= 0) {
    m_notifier->setEnabled(false);  // the test went away; the tool runs on as started
    return;
  }
  m_buffer.append(chunk, n);
  // More than 1 MiB buffered is thrown away, complete lines included, before any line is parsed.
  if (m_buffer.size() > 1024 * 1024) m_buffer.clear();
  qsizetype nl;
  // A partial last line stays in the buffer until a later read completes it.
  while ((nl = m_buffer.indexOf('\n')) >= 0) {
    const QString line = QString::fromUtf8(m_buffer.left(nl));
    m_buffer.remove(0, nl + 1);
    Run(line.trimmed());
  }
}

void ReportTestInput::Run(const QString& line) {
  const QString word = line.section(QLatin1Char(' '), 0, 0);
  QString rest = line.section(QLatin1Char(' '), 1);
  CChildView* form = m_window->Form();
  if (word == QLatin1String("set")) {
    // The first word of rest names the field and the remainder is the value; e.g. "set text a\nb"
    // sets text to two lines.
    QString value = rest.section(QLatin1Char(' '), 1);
    value.replace(QLatin1String("\\n"), QLatin1String("\n"));
    form->SetField(rest.section(QLatin1Char(' '), 0, 0), value);
  } else if (word == QLatin1String("category")) {
    if (!form->ChooseCategory(rest)) Print(QStringLiteral("ERROR no category %1").arg(rest));
  } else if (word == QLatin1String("save")) {
    m_window->PressSave();
  } else if (word == QLatin1String("close")) {
    m_window->PressClose();
  } else if (word == QLatin1String("sysclose")) {
    // Goes through closeEvent, so the window closes only when the close rule allows.
    m_window->close();
  } else if (word == QLatin1String("dump")) {
    Print(QStringLiteral("FIELDS ") + form->Describe());
  } else if (word == QLatin1String("grab")) {
    Print(m_window->grab().save(rest, "PNG") ? QStringLiteral("GRAB ok") : QStringLiteral("GRAB failed"));
  } else if (!word.isEmpty()) {
    Print(QStringLiteral("ERROR unknown command %1").arg(word));
  }
}
