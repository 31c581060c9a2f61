/*
 * Starts and drives the two processes an end-to-end test needs: the service simulator, reached
 * through plain HTTP on the control port it prints at start, and the console, run in a temporary
 * sandbox with its own program folder, data folders and environment. A test builds a Console,
 * adjusts info.ini values, settings and environment, then calls Start, which writes info.ini and
 * passes the environment on; changes after Start do not reach the running console. Test input goes
 * over the message bus to the window titled "Helvora Agent", and results come back through the
 * developer log files and the argument and record files the shell launchers leave behind.
 * Destructors end every process a test started.
 */
#include "tests/e2e/ConsoleHarness.h"

#include "platform/MessageBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

namespace e2e {

namespace {

// Used both for the connect wait and for each wait for more answer bytes, so a slow answer can
// take longer than this in total.
constexpr int kHttpTimeoutMs = 5000;

// The staged files (Languages, Images, bldinfo.ini, the language file) sit next to the agent
// binary.
QString StageDir() { return QFileInfo(QStringLiteral(HV_AGENT_PATH)).absolutePath(); }

// Creates missing parent folders first; true only when the file opened and every byte was written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

}  // namespace

// --- Simulator --------------------------------------------------------------------------------

Simulator::Simulator(const QStringList& options) {
  // Stderr is discarded so only stdout is read, and the port line is its first line.
  m_proc.setProcessChannelMode(QProcess::SeparateChannels);
  m_proc.setStandardErrorFile(QProcess::nullDevice());
  m_proc.start(QStringLiteral(HV_SIM_PATH),
               QStringList{QStringLiteral("--exit-on-stdin-eof"), QStringLiteral("--lifetime"), QStringLiteral("300")} +
                   options);
  // On a failed start m_http stays 0, so Started() reports false and Error() says why.
  if (!m_proc.waitForStarted(5000)) {
    m_error = QStringLiteral("hvsim did not start: ") + m_proc.errorString();
    return;
  }
  // Reads until a newline arrives, at most 100 waits of 100 ms each, about ten seconds; it stops
  // early if the process has exited.
  QByteArray line;
  for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
    if (!m_proc.waitForReadyRead(100) && m_proc.state() == QProcess::NotRunning) break;
    line += m_proc.readAllStandardOutput();
  }
  // The line is a JSON object whose "http" value is the control port and "ca" the CA file path,
  // which is absent without TLS and then leaves m_ca empty.
  const QJsonObject ports = QJsonDocument::fromJson(line.trimmed()).object();
  m_http = ports.value(QStringLiteral("http")).toInt();
  m_ca = ports.value(QStringLiteral("ca")).toString();
  if (!m_http) m_error = QStringLiteral("hvsim printed no ports: ") + QString::fromUtf8(line);
}

// If the graceful end takes over 3 s, the process is killed and reaped.
Simulator::~Simulator() {
  if (m_proc.state() == QProcess::NotRunning) return;
  m_proc.closeWriteChannel();  // the lifeline: hvsim ends when its stdin closes
  if (!m_proc.waitForFinished(3000)) {
    m_proc.kill();
    m_proc.waitForFinished(3000);
  }
}

// Speaks HTTP/1.1 by hand over a fresh socket per call; "Connection: close" lets the loop below
// treat the server's disconnect as the end of the answer, so no Content-Length parsing is needed.
QJsonValue Simulator::Call(const QByteArray& method, const QString& path, const QJsonObject& body) {
  QTcpSocket s;
  s.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_http));
  if (!s.waitForConnected(kHttpTimeoutMs)) return {};
  // GET carries no body and no content headers; any other method sends the body as compact JSON.
  const QByteArray payload = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  QByteArray request = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (method != "GET")
    request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(payload.size()) + "\r\n";
  s.write(request + "\r\n" + payload);
  QByteArray answer;
  while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(kHttpTimeoutMs)) answer += s.readAll();
  answer += s.readAll();
  // Anything but a 200 status, or an answer without a header/body separator, gives a null value,
  // as does a body that is neither a JSON array nor a JSON object.
  const qsizetype head = answer.indexOf("\r\n\r\n");
  if (head < 0 || !answer.startsWith("HTTP/1.1 200")) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(answer.mid(head + 4));
  if (doc.isArray()) return doc.array();
  if (doc.isObject()) return doc.object();
  return {};
}

// Success means the simulator answered with a JSON object; an array or null counts as failure.
bool Simulator::Configure(const QJsonObject& config) {
  return Call("POST", QStringLiteral("/_sim/config"), config).isObject();
}

// Empty when the call fails, since a null value converts to an empty array.
QJsonArray Simulator::Requests() { return Call("GET", QStringLiteral("/_sim/requests")).toArray(); }

// Matching on "/" + page keeps partial names apart: page "Accept.aspx" does not match a path
// ending in "/SupportRequestAccept.aspx".
QJsonArray Simulator::RequestsTo(const QString& page) {
  QJsonArray out;
  for (const QJsonValue& r : Requests())
    if (r.toObject().value(QStringLiteral("path")).toString().endsWith(QLatin1Char('/') + page)) out.append(r);
  return out;
}

// Builds a path such as /_sim/sserver/0/<action> for the first session server.
QJsonObject Simulator::SessionServer(int index, const QString& action, const QJsonObject& args) {
  return Call("POST", QStringLiteral("/_sim/sserver/%1/%2").arg(index).arg(action), args).toObject();
}

// --- Console ----------------------------------------------------------------------------------

Console::Console(int authPort) : m_env(QProcessEnvironment::systemEnvironment()) {
  // Languages and Images are linked rather than copied, while bldinfo.ini is copied, so the
  // sandboxed program folder holds the staged data without duplicating the folders.
  const QString stage = StageDir();
  const QString prog = m_root.path() + QStringLiteral("/program");
  QDir().mkpath(prog);
  QFile::link(stage + QStringLiteral("/Languages"), prog + QStringLiteral("/Languages"));
  QFile::link(stage + QStringLiteral("/Images"), prog + QStringLiteral("/Images"));
  QFile::copy(stage + QStringLiteral("/bldinfo.ini"), prog + QStringLiteral("/bldinfo.ini"));
  // The viewer the console starts: the test viewer, through a launcher that writes down its
  // arguments (one line each, after their count), keeps it from outliving the test and gives it
  // a control socket a test can drive.
  const QString launcher = prog + QStringLiteral("/HVViewer");
  // printf writes the argument count and then each argument on its own line; exec replaces the
  // shell, so $$ is the viewer's own process id, which names its .args, .jsonl and .sock files and
  // lets the destructor kill it by that name.
  WriteFile(launcher, QStringLiteral("#!/bin/sh\n"
                                     "dir='%1/viewers'\n"
                                     "mkdir -p \"$dir\"\n"
                                     "printf '%s\\n' \"$#\" \"$@\" > \"$dir/$$.args\"\n"
                                     "exec '%2' \"$@\" --hv-lifetime 90 --hv-record \"$dir/$$.jsonl\" "
                                     "--hv-control \"$dir/$$.sock\"\n")
                          .arg(m_root.path(), QStringLiteral(HV_TESTVIEWER_PATH))
                          .toUtf8());
  // Owner-only read, write and execute, enough for the console to run the launcher.
  QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The chat program likewise: the test chat, with a control socket a test can drive.
  const QString chat = prog + QStringLiteral("/kxtextchatu");
  // Same launcher shape as the viewer's, but writing into the chats folder and running the test
  // chat.
  WriteFile(chat, QStringLiteral("#!/bin/sh\n"
                                 "dir='%1/chats'\n"
                                 "mkdir -p \"$dir\"\n"
                                 "printf '%s\\n' \"$#\" \"$@\" > \"$dir/$$.args\"\n"
                                 "exec '%2' \"$@\" --hv-lifetime 90 --hv-record \"$dir/$$.jsonl\" "
                                 "--hv-control \"$dir/$$.sock\"\n")
                      .arg(m_root.path(), QStringLiteral(HV_TESTCHAT_PATH))
                      .toUtf8());
  QFile::setPermissions(chat, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // No updater here; AgentRegUpdate=1 marks the old time settings as moved already, so the
  // stored auto-logout minutes are used as written.
  SetInfo(QStringLiteral("General"), QStringLiteral("autoUpdate"), QStringLiteral("0"));
  // SetInfo keeps these in m_info; nothing is written until Start calls WriteInfoIni.
  SetInfo(QStringLiteral("General"), QStringLiteral("AgentRegUpdate"), QStringLiteral("1"));
  // Points the console's auth server at the simulator's HTTP port passed in as authPort.
  SetInfo(QStringLiteral("AuthInfo"), QStringLiteral("AuthAddr"), QStringLiteral("127.0.0.1"));
  SetInfo(QStringLiteral("AuthInfo"), QStringLiteral("AuthPort"), QString::number(authPort));
  SetInfo(QStringLiteral("LOG"), QStringLiteral("LOGLEVEL"), QStringLiteral("1"));
  m_env.insert(QStringLiteral("HV_PROGRAM_DIR"), prog);
  // Each folder is named after the variable without its "HV_" prefix, lower-cased: HV_CONFIG_DIR
  // becomes <root>/config_dir.
  for (const char* name : {"HV_CONFIG_DIR", "HV_DOCUMENTS_DIR", "HV_RUNTIME_DIR", "HV_DESKTOP_DIR", "HV_CACHE_DIR"}) {
    const QString dir = m_root.path() + QLatin1Char('/') + QString::fromLatin1(name).mid(3).toLower();
    QDir().mkpath(dir);
    m_env.insert(QString::fromLatin1(name), dir);
  }
  m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  m_env.insert(QStringLiteral("HV_OPENER"), QStringLiteral("/bin/true"));  // never open a real browser
  // Removed so values set in the test runner's own environment do not reach the console.
  m_env.remove(QStringLiteral("HV_LOG_STDERR"));
  m_env.remove(QStringLiteral("HV_AUTOCLOSE_UNIT_MS"));
  // The console accepts the test copy-data commands below only when this is 1.
  m_env.insert(QStringLiteral("HV_TEST_INPUT"), QStringLiteral("1"));
}

// Started programs are killed first, by the pid their record file is named after; then the console
// gets a terminate and, if it has not ended within 3 s, a kill.
Console::~Console() {
  // The viewers it started end with the test (each has a lifetime of its own as well).
  QList<ViewerStart> started = ViewerStarts();
  started += ChatStarts();
  for (const ViewerStart& v : started) {
    const QString pid = QFileInfo(v.recordFile).completeBaseName();
    if (!pid.isEmpty()) QProcess::execute(QStringLiteral("kill"), {pid});
  }
  if (m_proc.state() == QProcess::NotRunning) return;
  m_proc.terminate();
  if (!m_proc.waitForFinished(3000)) {
    m_proc.kill();
    m_proc.waitForFinished(3000);
  }
}

// Sections and keys keep the order they were first set in; setting an existing key replaces its
// value in place, so info.ini never holds a duplicate key.
void Console::SetInfo(const QString& section, const QString& key, const QString& value) {
  auto sec = std::find_if(m_info.begin(), m_info.end(), [&](const auto& e) { return e.first == section; });
  if (sec == m_info.end()) sec = m_info.insert(m_info.end(), {section, {}});
  auto entry = std::find_if(sec->second.begin(), sec->second.end(), [&](const auto& e) { return e.first == key; });
  if (entry == sec->second.end())
    sec->second.append({key, value});
  else
    entry->second = value;
}

// Writes sections in insertion order as "[Section]" then "key=value" lines into the sandbox's
// program folder.
void Console::WriteInfoIni() const {
  QByteArray text;
  for (const auto& [section, entries] : m_info) {
    text += '[' + section.toUtf8() + "]\n";
    for (const auto& [key, value] : entries) text += key.toUtf8() + '=' + value.toUtf8() + '\n';
  }
  WriteFile(m_root.path() + QStringLiteral("/program/info.ini"), text);
}

// The file lands in ConfigDir as registry.dat, in the order header line, key path, then the two
// dword values.
void Console::WriteSettings(int doNotSeeAgain, int autoCloseMinutes) {
  QByteArray text = "HELVORA-SETTINGS 1\n[Software\\KESTRIX\\Helvora\\Settings]\n";
  text += "dword:DoNotSeeAgain=" + QByteArray::number(doNotSeeAgain) + '\n';
  text += "dword:AutoCloseTime_6.0=" + QByteArray::number(autoCloseMinutes) + '\n';
  WriteFile(ConfigDir() + QStringLiteral("/registry.dat"), text);
}

// info.ini is written here, so every SetInfo made before Start is included.
bool Console::Start(const QStringList& args) {
  WriteInfoIni();
  // The bus is found through the runtime folder: this process looks where the console listens.
  qputenv("HV_RUNTIME_DIR", m_env.value(QStringLiteral("HV_RUNTIME_DIR")).toUtf8());
  m_proc.setProcessEnvironment(m_env);
  m_proc.setProcessChannelMode(QProcess::MergedChannels);
  // stdout and stderr go merged into output.txt, which Output() reads back.
  m_proc.setStandardOutputFile(m_root.path() + QStringLiteral("/output.txt"));
  m_proc.start(m_program, args);
  if (!m_proc.waitForStarted(5000)) return false;
  // Start counts as done only once the console's bus window exists, waiting up to 15 s.
  return QTest::qWaitFor([] { return hv::FindWindow(QString(), QStringLiteral("Helvora Agent")) != 0; }, 15000);
}

QString Console::MappedFiles() const {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(m_proc.processId()));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(maps.readAll());
}

// True at once if the console has already ended.
bool Console::WaitExit(int timeoutMs) {
  return m_proc.state() == QProcess::NotRunning || m_proc.waitForFinished(timeoutMs);
}

// Collects every *_Agent.log below the documents folder, sorted by path and concatenated;
// positions passed to WaitLog and CountLog refer to this combined text.
QString Console::Log() const {
  QString all;
  QStringList files;
  QDirIterator it(m_env.value(QStringLiteral("HV_DOCUMENTS_DIR")), {QStringLiteral("*_Agent.log")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  for (const QString& name : files) {
    QFile f(name);
    if (f.open(QIODevice::ReadOnly)) all += QString::fromUtf8(f.readAll());
  }
  return all;
}

QList<Console::ViewerStart> Console::ViewerStarts() const { return Starts(QStringLiteral("viewers")); }
QList<Console::ViewerStart> Console::ChatStarts() const { return Starts(QStringLiteral("chats")); }

// Each start left a <pid>.args file; the list is ordered by file name, and the record and socket
// paths are derived from the same pid whether or not those files exist yet.
QList<Console::ViewerStart> Console::Starts(const QString& folder) const {
  QList<ViewerStart> out;
  const QDir dir(m_root.path() + QLatin1Char('/') + folder);
  for (const QString& name : dir.entryList({QStringLiteral("*.args")}, QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    // A file "2\na\nb\n" splits into "2","a","b",""; the trailing empty entry is dropped and
    // mid(1) skips the count, leaving the arguments a and b.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    ViewerStart v;
    v.arguments = lines.mid(1);
    v.recordFile = dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".jsonl"));
    v.controlPath = dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".sock"));
    out.append(v);
  }
  return out;
}

QString Console::Output() const {
  QFile f(m_root.path() + QStringLiteral("/output.txt"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Polls the whole log again on each check until needle appears at or after from.
bool Console::WaitLog(const QString& needle, int timeoutMs, qsizetype from) const {
  return QTest::qWaitFor([&] { return Log().indexOf(needle, from) >= 0; }, timeoutMs);
}

qsizetype Console::CountLog(const QString& needle, qsizetype from) const {
  const QString log = Log();
  qsizetype n = 0;
  // Counts matches that do not overlap, since the search resumes after each match: "aa" in "aaaa"
  // counts 2.
  for (qsizetype at = log.indexOf(needle, from); at >= 0; at = log.indexOf(needle, at + needle.size())) ++n;
  return n;
}

// False when the bus window is not found or the post fails.
bool Console::Post(quint32 msg, quint64 wParam) {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  return h != 0 && hv::PostBusMessage(h, 0, msg, wParam, 0);
}

// The id and password go as one payload separated by a newline; success requires the console to
// answer 1.
bool Console::TypeLogin(const QString& id, const QString& password) {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  constexpr quint32 kCopyDataTestLoginInput = 0x7E57;
  return h != 0 && hv::SendCopyData(h, 0, kCopyDataTestLoginInput, (id + QLatin1Char('\n') + password).toUtf8()).result == 1;
}

bool Console::PressEscapeOnBox() {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  constexpr quint32 kCopyDataTestEscape = 0x7E58;
  return h != 0 && hv::SendCopyData(h, 0, kCopyDataTestEscape, {}).result == 1;
}

// Payload is the GUID, a newline, then the run type as text; an empty GUID still sends the newline
// and the run type.
bool Console::StartChat(const QString& guid, int runType) {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  constexpr quint32 kCopyDataTestStartChat = 0x7E5A;
  return h != 0 &&
         hv::SendCopyData(h, 0, kCopyDataTestStartChat, (guid + QLatin1Char('\n') + QString::number(runType)).toUtf8())
                 .result == 1;
}

bool Console::WindowShown(const QString& objectName) {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  constexpr quint32 kCopyDataTestWindowShown = 0x7E5B;
  return h != 0 && hv::SendCopyData(h, 0, kCopyDataTestWindowShown, objectName.toUtf8()).result == 1;
}

bool Console::UsesLanguageFace(const QString& objectName) {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  constexpr quint32 kCopyDataTestLanguageFace = 0x7E5E;
  return h != 0 && hv::SendCopyData(h, 0, kCopyDataTestLanguageFace, objectName.toUtf8()).result == 1;
}

bool Console::Click(const QString& objectName) {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  constexpr quint32 kCopyDataTestClick = 0x7E5C;
  return h != 0 && hv::SendCopyData(h, 0, kCopyDataTestClick, objectName.toUtf8()).result == 1;
}

bool Console::TypeInto(const QString& objectName, const QString& text) {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  constexpr quint32 kCopyDataTestSetText = 0x7E61;
  return h != 0 && hv::SendCopyData(h, 0, kCopyDataTestSetText, (objectName + QLatin1Char('\n') + text).toUtf8()).result == 1;
}

bool Console::WidgetShown(const QString& objectName) {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  constexpr quint32 kCopyDataTestWidgetShown = 0x7E5D;
  return h != 0 && hv::SendCopyData(h, 0, kCopyDataTestWidgetShown, objectName.toUtf8()).result == 1;
}

// Only the environment stored in m_env changes, so this takes effect at the next Start; the script
// appends its first argument to opened.txt.
QString Console::RecordOpenedAddresses() {
  const QString opened = m_root.filePath(QStringLiteral("opened.txt"));
  const QString script = m_root.filePath(QStringLiteral("opener.sh"));
  QFile f(script);
  if (f.open(QIODevice::WriteOnly)) {
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  SetEnv(QStringLiteral("HV_OPENER"), script);
  return opened;
}

bool Console::SetText(const QString& objectName, const QString& text) {
  const hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  constexpr quint32 kCopyDataTestSetText = 0x7E6A;
  return h != 0 && hv::SendCopyData(h, 0, kCopyDataTestSetText, (objectName + QLatin1Char('\n') + text).toUtf8()).result == 1;
}

// --- texts ------------------------------------------------------------------------------------

QString LanguageText(const QString& key) {
  // Reads the English file from the staged folder, not the sandbox copy.
  QFile f(StageDir() + QStringLiteral("/Languages/hvv_eng.lng"));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  bool inSection = false;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Only keys inside the [HELVORA] section count; section names and keys compare without
      // regard to case.
      inSection = line.compare(QLatin1String("[HELVORA]"), Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (!inSection || eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0) continue;
    // The first matching key wins; one pair of surrounding quotes is removed and each literal
    // backslash-n becomes a newline, so "a\nb" in quotes yields a, a line break, then b.
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    return value.replace(QLatin1String("\\n"), QLatin1String("\n"));
  }
  return QString();
}

// The recorded form is an array of [name, value] pairs; the first pair with this name gives the
// value.
QString FormValue(const QJsonObject& request, const QString& name) {
  for (const QJsonValue& f : request.value(QStringLiteral("form")).toArray())
    if (f.toArray().at(0).toString() == name) return f.toArray().at(1).toString();
  return QString();
}

QString AutoLoginArg(const QString& id, const QString& password) {
  // id and password are inserted as given, without escaping.
  return QStringLiteral("<AUTOLOGIN><ID>%1</ID><PASS>%2</PASS><MODE>0</MODE></AUTOLOGIN>").arg(id, password);
}

// Waits up to 3 s for the connection, then polls every 20 ms until a whole line is there or
// answerMs passes; if no line came in time, whatever was read, possibly nothing, is returned
// trimmed.
QString ControlCommand(const QString& socketPath, const QByteArray& line, int answerMs) {
  QLocalSocket s;
  s.connectToServer(socketPath);
  if (!s.waitForConnected(3000)) return QStringLiteral("(no control socket)");
  s.write(line + '\n');
  s.flush();
  QDeadlineTimer deadline(answerMs);
  while (!s.canReadLine() && !deadline.hasExpired()) s.waitForReadyRead(20);
  return QString::fromUtf8(s.readLine()).trimmed();
}

// Style 0 and text "Hi" give "CMainFrame::MessageBox(style 0) : Hi".
QString MessageBoxLine(int style, const QString& text) {
  return QStringLiteral("CMainFrame::MessageBox(style %1) : %2").arg(style).arg(text);
}

}  // namespace e2e
