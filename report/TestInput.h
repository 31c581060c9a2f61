#pragma once

#include <QObject>

class CReportWnd;
class QSocketNotifier;

// With HV_TEST_INPUT=1 the report tool takes the representative's hands from its standard
// input, one command a line, and prints what it shows on its standard output, so end-to-end
// tests drive the real program. Commands:
//   set name|tel|email|text <value>   ("\n" in the value is a line break)
//   category <path>                   choose as a double click on that item would
//   save | close | sysclose           press Save, Close (5017), or send the system close
//   dump                              prints "FIELDS name=.. tel=.. email=.. category=.. textlen=.."
//   grab <png file>                   writes a picture of the window
// Output lines: "READY handle=<n>", "MESSAGEBOX style=<n> text=<text with \n>", "FIELDS ...",
// "GRAB ok|failed", "CLOSED". Message boxes are answered at once (OK, or Yes for questions).
class ReportTestInput : public QObject {
  Q_OBJECT

 public:
  static bool Enabled();
  // Installs the message-box answerer; call before any box can open.
  static void InstallAnswerer();
  static void Print(const QString& line);

  explicit ReportTestInput(CReportWnd* window);

 private:
  void ReadLines();
  void Run(const QString& line);

  CReportWnd* m_window;
  QSocketNotifier* m_notifier = nullptr;
  QByteArray m_buffer;
};
