#pragma once

// Runs the real console against the real service simulator, each in its own process, and lets a
// test act on them from outside only: the simulator's control pages, the console's message bus
// and its developer log. Everything a test starts ends with the objects below.

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

namespace e2e {

// hvsim, by default with one plain SessionServer; options such as "--sserver-count 3" or
// "--sserver-tls" change that. Its stdin stays open as a lifeline, and --lifetime guards a test
// binary that dies without running destructors.
class Simulator {
 public:
  explicit Simulator(const QStringList& options = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  bool Started() const { return m_http != 0; }
  QString Error() const { return m_error; }
  int HttpPort() const { return m_http; }
  // The CA file of the simulator's TLS certificate (empty when it serves no TLS).
  QString CaFile() const { return m_ca; }

  // One HTTP exchange with the control interface; the answer body as JSON (null on failure).
  QJsonValue Call(const QByteArray& method, const QString& path, const QJsonObject& body = {});
  bool Configure(const QJsonObject& config);
  QJsonArray Requests();
  // Requests whose path ends with this page name, in order.
  QJsonArray RequestsTo(const QString& page);
  QJsonObject SessionServer(const QString& action, const QJsonObject& args = {}) { return SessionServer(0, action, args); }
  QJsonObject SessionServer(int index, const QString& action, const QJsonObject& args = {});

 private:
  QProcess m_proc;
  int m_http = 0;
  QString m_ca;
  QString m_error;
};

// A console in a sandbox of its own: a private program folder (the staged files and an info.ini
// that points at the simulator), private config, documents, runtime and desktop folders.
class Console {
 public:
  explicit Console(int authPort);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Stored settings the console reads at start: the do-not-ask-again bits (0x1 logout question,
  // 0x2 close question) and the auto-logout minutes. Call before Start.
  void WriteSettings(int doNotSeeAgain, int autoCloseMinutes = 0);
  void SetEnv(const QString& name, const QString& value) { m_env.insert(name, value); }
  // The desktop's opener becomes a script that appends each address it is given, one per line,
  // to the returned file (it does not exist until something was opened). Call before Start.
  QString RecordOpenedAddresses();
  // One value of the program folder's info.ini. Call before Start.
  void SetInfo(const QString& section, const QString& key, const QString& value);

  // Another copy of the console program to start (a folder with parts missing).
  void SetProgram(const QString& path) { m_program = path; }
  bool Start(const QStringList& args);
  bool Running() const { return m_proc.state() != QProcess::NotRunning; }
  // The files the running console has mapped (its /proc maps), one per line.
  QString MappedFiles() const;
  bool WaitExit(int timeoutMs);
  int ExitCode() const { return m_proc.exitCode(); }
  QProcess::ExitStatus ExitStatus() const { return m_proc.exitStatus(); }

  // The developer log of this console (all files), and what the process wrote on stdout/stderr.
  QString Log() const;
  QString Output() const;
  // Waits until the log holds needle at or after position from (a length of Log()).
  bool WaitLog(const QString& needle, int timeoutMs, qsizetype from = 0) const;
  qsizetype CountLog(const QString& needle, qsizetype from = 0) const;

  // Posts a message to the console's bus window ("Helvora Agent"); false when not delivered.
  bool Post(quint32 msg, quint64 wParam = 0);
  // Act as the agent at the keyboard (the console accepts these only when started with
  // HV_TEST_INPUT=1, which every Console sets): type an ID and a password into the login
  // window; press Escape on the open message box.
  bool TypeLogin(const QString& id, const QString& password);
  bool PressEscapeOnBox();
  // Start a chat as the waiting list or a confirmation would (RunChatForApp with this GUID and
  // run type); returns once the console took the request, the start runs after.
  bool StartChat(const QString& guid, int runType);
  // Whether a top-level window of the console with this object name is on screen.
  bool WindowShown(const QString& objectName);
  // True when the console's widget of this object name asks first for the language's face.
  bool UsesLanguageFace(const QString& objectName);
  // Click an enabled button of the main window by its object name ("SideTab2", "AdminButton");
  // whether a control of the main window with this name is on screen.
  bool Click(const QString& objectName);
  bool WidgetShown(const QString& objectName);
  // Types text into the visible edit of the main window with this object name (its limits apply).
  bool SetText(const QString& objectName, const QString& text);
  // Puts text whole into a shown one-line edit of any console window (dialogs too) by its object name.
  bool TypeInto(const QString& objectName, const QString& text);

  // The viewers the console started from its program folder (the test viewer staged as
  // HVViewer, behind a small launcher that records the arguments it was given and adds a
  // lifetime and a record file): per start, the argument list and the record file's path.
  struct ViewerStart {
    QStringList arguments;
    QString recordFile;
    QString controlPath;  // the program's control socket
  };
  QList<ViewerStart> ViewerStarts() const;
  // The chat programs (kxtextchatu: the test chat with a control socket) it started likewise.
  QList<ViewerStart> ChatStarts() const;

  QString ConfigDir() const { return m_env.value(QStringLiteral("HV_CONFIG_DIR")); }
  QString RootDir() const { return m_root.path(); }

 private:
  void WriteInfoIni() const;
  QList<ViewerStart> Starts(const QString& folder) const;

  QTemporaryDir m_root;
  QProcessEnvironment m_env;
  QList<std::pair<QString, QList<std::pair<QString, QString>>>> m_info;
  QProcess m_proc;
  QString m_program = QStringLiteral(HV_AGENT_PATH);
};

// The text of a key in the staged English language file, as the console would show it.
QString LanguageText(const QString& key);

// The auto-login hand-over the console accepts as one command-line argument.
QString AutoLoginArg(const QString& id, const QString& password);

// One form field of a request the simulator recorded (empty when the field is missing).
QString FormValue(const QJsonObject& request, const QString& name);

// One command line over a test program's control socket (the test viewer, chat or requester);
// its one-line answer, waited for up to answerMs, or "(no control socket)".
QString ControlCommand(const QString& socketPath, const QByteArray& line, int answerMs);

// The line the main window logs for every message box it shows.
QString MessageBoxLine(int style, const QString& text);

}  // namespace e2e
